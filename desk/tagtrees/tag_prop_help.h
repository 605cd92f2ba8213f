// The Help and Translation Help pages of the Tag Properties pane: a node's help text, tool tip, TAP
// prompt, friendly name, synonym list and its vocabulary's recommended translator, in one language. The
// Help page follows the General page's language; the Translation Help page has its own language box, and
// for a holding-buffer language its texts are read-only and its "Use" buttons copy them to the other pages.
#pragma once

#include "tagtrees/tag_prop_page.h"

#include <array>
#include <cstdint>
#include <string>

class CTagPropView;

class CTagPropHelp : public CTagPropPage {
public:
    enum {
        IDD = 507,
        IDC_LANGUAGE_CAPTION = 1295,
        IDC_LANGUAGE = 1643,
        IDC_APPLY = 1140,
        IDC_CANCEL = 1229,
        IDC_FRIENDLY_CAPTION = 1905,
        IDC_FRIENDLY = 1599,
        IDC_TOOLTIP_CAPTION = 1734,
        IDC_TOOLTIP = 1289,
        IDC_HELP_CAPTION = 1636,
        IDC_HELP = 1540,
        IDC_PROMPT_CAPTION = 1637,
        IDC_PROMPT = 1541,
        IDC_TRANSLATOR_CAPTION = 1904,
        IDC_TRANSLATOR = 1900,
        IDC_SYNONYMS_CAPTION = 1903,
        IDC_SYNONYMS = 1494,
        IDC_USE_FRIENDLY = 1502,
        IDC_USE_TOOLTIP = 1204,
        IDC_USE_HELP = 1124,
        IDC_USE_PROMPT = 1493,
        IDC_USE_TRANSLATOR = 1507,
        IDC_USE_SYNONYMS = 1504,
        IDC_USE_ALL = 1491,
        IDC_GUIDANCE_CHECK = 1298,
        IDC_DEPTH_CAPTION = 1896,
        IDC_DEPTH = 1591,
        IDC_DEPTH_SPIN = 1898,
        IDC_MAKE_GUIDANCE = 1474,
        IDC_GOTO_GUIDANCE = 1486,
        IDC_BREADTH_CAPTION = 1986,
        IDC_BREADTH = 1985,
        IDC_LOCAL_GUIDANCE = 1931,
        IDC_GUIDANCE = 1290,
    };
    // The texts the page edits, in the order Apply writes them; the translator goes in a group of its own.
    enum Text { kHelp, kToolTip, kPrompt, kFriendly, kSynonyms, kTranslator, kTextCount };

    explicit CTagPropHelp(CTagPropView &view) : m_view(view) {}

    BOOL OnInitDialog() override;
    // Shows the node's texts; mode 0 is the Help page, 1 the Translation Help page.
    void LoadNode(LPARAM node, int bForce, int nMode);
    // Shows the texts in exactly that language (UTF-8); a holding-buffer language keeps them read-only.
    void SetLanguage(const std::string &code);
    // The Translation Help page's language from its box.
    void ReadSelectedLanguage();
    void OnLanguageChange();
    // Writes the pending texts: the node's texts as one group, the translator as another.
    void OnApply();
    // Drops the pending edits by loading the node again.
    void OnCancel() override;
    // Copies the text of this page's box into the matching box of the General or Help page.
    void Use(Text text);
    void OnUseAll();
    // Makes the creation guidance node for the node's effective parent at the typed depth, as one group.
    void OnMakeGuidance();
    // Shows the guidance node that guides the creation of the node's future children.
    void OnGotoGuidance();
    // A ticked Make Local Guidance box lets a guidance text be typed.
    void OnMakeLocalGuidance();

    int GetMode() const { return m_nMode; }
    const std::string &GetLanguage() const { return m_strLanguage; }
    bool IsHoldingBufferLanguage() const { return m_bHoldingBuffer; }
    bool IsPending(Text text) const { return m_pending[text]; }
    CEdit &GetEdit(Text text) { return m_edits[text]; }
    CComboBox &GetLanguages() { return m_languages; }
    CButton &GetApply() { return m_apply; }
    CButton &GetCancel() { return m_cancel; }
    CEdit &GetGuidanceText() { return m_guidance; }
    CEdit &GetDepth() { return m_depth; }
    CButton &GetMakeGuidance() { return m_makeGuidance; }
    CButton &GetGotoGuidance() { return m_gotoGuidance; }
    bool IsGuidancePending() const { return m_bGuidancePending; }

    DECLARE_MESSAGE_MAP()

protected:
    // A text box changed: its text is pending.
    void OnTextChange(Text text);
    void OnHelpChange() { OnTextChange(kHelp); }
    void OnToolTipChange() { OnTextChange(kToolTip); }
    void OnPromptChange() { OnTextChange(kPrompt); }
    void OnFriendlyChange() { OnTextChange(kFriendly); }
    void OnSynonymsChange() { OnTextChange(kSynonyms); }
    void OnTranslatorChange() { OnTextChange(kTranslator); }
    void OnGuidanceChange();
    // The spin beside the depth box steps the depth it shows, never below 0.
    void OnDepthSpin(NMHDR *pNMHDR, LRESULT *pResult);
    void OnUseFriendly() { Use(kFriendly); }
    void OnUseToolTip() { Use(kToolTip); }
    void OnUseHelp() { Use(kHelp); }
    void OnUsePrompt() { Use(kPrompt); }
    void OnUseTranslator() { Use(kTranslator); }
    // The synonym list's "Use" takes nothing over, as "All" leaves the list out too.
    void OnUseSynonyms() {}
    void OnEscape() {}
    void OnSize(UINT nType, int cx, int cy);
    std::u16string ToolTipFor(UINT id) override;

private:
    void LayoutControls();
    // Places the guidance block in the column from y on; returns the y below it.
    int LayoutGuidance(int x, int y, int width);
    void SetModified(BOOL bModified);
    // A text box's tip gets how its text stands (pending, edited, from a language pack, as shipped) and the
    // languages the node holds it in.
    void AppendEditInfo(std::u16string &tip, UINT id);
    // The guidance controls for the node, its parent and the typed depth, in the page's language.
    void ShowGuidance();
    // The depth typed in the depth box, 0 when it holds no number.
    int ReadDepth() const;
    // The node that stands in as parent of the node, under which new children and their guidance go.
    perTreenode *EffectiveParent() const;
    // The guidance controls are shown on the Help page for a node that is no guidance node itself.
    bool ShowsGuidance() const;
    // The control ids of a text's caption, box and "Use" button.
    static const std::array<UINT, 3> &Ids(Text text);
    // The language keyword the box's entry names, from its item data.
    static std::uint32_t KeywordOfEntry(DWORD_PTR data) { return static_cast<std::uint32_t>(data >> 3); }

    CTagPropView &m_view;
    int m_nMode = 0;
    perTreenode *m_pNode = nullptr;
    perTreenode *m_pLastLoaded = nullptr;
    std::string m_strLanguage;
    // The language picked last on the Translation Help page, handed to the next fill of its box.
    std::string m_strPreviousLanguage;
    std::uint32_t m_nPreviousLanguage = 0;
    bool m_bHoldingBuffer = false;
    // Set while the page fills its boxes, whose change notices are then no edits.
    bool m_bFilling = false;
    std::array<bool, kTextCount> m_pending{};
    bool m_bGuidancePending = false;

    CStatic m_languageCaption;
    CComboBox m_languages;
    CComboBoxView m_languageBox{m_languages};
    CButton m_apply, m_cancel, m_useAll;
    std::array<CStatic, kTextCount> m_captions;
    std::array<CEdit, kTextCount> m_edits;
    std::array<CButton, kTextCount> m_uses;
    CButton m_guidanceCheck, m_makeGuidance, m_gotoGuidance, m_localGuidance;
    CStatic m_depthCaption, m_breadthCaption;
    CEdit m_depth, m_breadth, m_guidance;
    CSpinButtonCtrl m_depthSpin;
};
