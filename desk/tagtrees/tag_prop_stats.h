// The Statistics page of the Tag Properties pane: how often and when a node was embedded, and when it was
// made.
#pragma once

#include "tagtrees/tag_prop_page.h"

class CTagPropStats : public CTagPropPage {
public:
    enum {
        IDD = 510,
        IDC_USAGE_CAPTION = 1302,
        IDC_USAGE = 1514,
        IDC_CREATED_CAPTION = 1303,
        IDC_CREATED = 1517,
        IDC_LAST_USED_CAPTION = 1735,
        IDC_LAST_USED = 1515,
    };

    BOOL OnInitDialog() override;
    // Fills the three edits for a node record; nothing while the group is closed, for none or a tagged
    // value, or (without force) for the node shown already.
    void LoadNode(LPARAM node, int bForce);
    // The node the edits show.
    perTreenode *GetNode() const { return m_pNode; }

    DECLARE_MESSAGE_MAP()

protected:
    void OnSize(UINT nType, int cx, int cy);
    std::u16string ToolTipFor(UINT id) override;

private:
    void LayoutControls();
    std::u16string FormatTime(std::uint64_t time, const char *noneKey) const;

    perTreenode *m_pNode = nullptr;
    CStatic m_usageCaption, m_createdCaption, m_lastUsedCaption;
    CEdit m_usage, m_created, m_lastUsed;
};
