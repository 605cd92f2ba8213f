// The Vocabulary page of the Tag Properties pane: the vocabulary (namespace) of the pane's node with its
// URI, moderator, prefix, type, module root and installed, discovered and latest versions. The prefix
// waits for Apply; the type takes effect at once; Update from Web fetches the newest published revision
// and the newest search information. GUI thread.
#pragma once

#include "cvplatform/combo_box.h"
#include "tagtrees/tag_prop_page.h"

#include <cstdint>
#include <string>

struct CV_NAMESPACE_RECORD;
struct perTreenode;

class CTagPropVocabulary : public CTagPropPage {
public:
    enum {
        IDD = 577,
        IDC_URI = 1747,
        IDC_URI_LABEL = 1162,
        IDC_MODERATOR = 1748,
        IDC_MODERATOR_LABEL = 1749,
        IDC_PREFIX = 1594,
        IDC_PREFIX_LABEL = 1750,
        IDC_ACCESS = 1595,
        IDC_ACCESS_LABEL = 1751,
        IDC_TYPE = 1598,
        IDC_TYPE_LABEL = 1859,
        IDC_ROOT_PATH = 1599,
        IDC_ROOT_LABEL = 1756,
        IDC_INSTALLED = 1752,
        IDC_INSTALLED_LABEL = 1755,
        IDC_DISCOVERED = 1596,
        IDC_DISCOVERED_LABEL = 1753,
        IDC_LATEST = 1597,
        IDC_LATEST_LABEL = 1754,
        IDC_FORUM = 1140,
        IDC_UPDATE = 1141,
        IDC_APPLY = 1142,
    };
    // Item data of the type list.
    enum { kTypeNormal = 0, kTypeModule = 1, kTypeQualifier = 2 };
    // Attractors: the downloaded vocabulary files, and the search information's folder.
    static constexpr int kDownloadAttractor = 5, kSearchInfoAttractor = 19;
    // From this width on the page lays out in two columns.
    static constexpr int kWideFrom = 386;

    BOOL OnInitDialog() override;
    // Shows the vocabulary of the node; without force nothing happens for the node shown already. A show
    // drops a pending prefix edit.
    void ShowNode(perTreenode *pNode, int bForce);
    // Apply: stores the edited prefix in its keyword form as the vocabulary's preferred prefix.
    void OnApplyPrefix();
    // Update from Web: the newest published revision, then the search information since the last update.
    void OnUpdateFromWeb();
    // Opens the vocabulary's forum topic in the browser (the button stays disabled; the handler is kept).
    void OnForum();
    void OnTypeChange();
    void OnPrefixChange();

    perTreenode *GetNode() const { return m_pNode; }
    perTreenode *GetRoot() const { return m_pRoot; }

    // The namespace record's fields this page reads and writes beside the store's own: the latest
    // published version is version pair 1, the version the search information gave is word 5 (major in
    // the high half), the forum and topic ids are words 3 and 4. Installed is the loaded version,
    // discovered the newest version referred to, and the designated module root the owning module.
    static void SetSearchedVersion(CV_NAMESPACE_RECORD &record, int major, int minor);
    static std::int32_t ForumId(const CV_NAMESPACE_RECORD &record);
    static std::int32_t TopicId(const CV_NAMESPACE_RECORD &record);
    static void SetForumIds(CV_NAMESPACE_RECORD &record, std::int32_t forumId, std::int32_t topicId);
    // "%02d_%03d", empty when shown is false.
    static std::u16string VersionText(int major, int minor, bool shown);

    CEdit m_wndUri, m_wndModerator, m_wndPrefix, m_wndAccess, m_wndRootPath, m_wndInstalled, m_wndDiscovered,
        m_wndLatest;
    CStatic m_wndUriLabel, m_wndModeratorLabel, m_wndPrefixLabel, m_wndAccessLabel, m_wndTypeLabel, m_wndRootLabel,
        m_wndInstalledLabel, m_wndDiscoveredLabel, m_wndLatestLabel;
    CComboBox m_typeModel;
    CComboBoxView m_wndType{m_typeModel};
    CButton m_wndForum, m_wndUpdate, m_wndApply;

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    std::u16string ToolTipFor(UINT id) override;

private:
    void LayoutControls();
    void ClearPage();
    void ShowType();
    void ShowVersions(const char *uri);
    void ResetForumButton();
    void SetModified(BOOL bModified);
    CV_NAMESPACE_RECORD *Record() const;

    perTreenode *m_pNode = nullptr;
    perTreenode *m_pRoot = nullptr;
    std::int32_t m_nForumId = 0;
    std::int32_t m_nTopicId = 0;
    bool m_bNodeShown = false;
};
