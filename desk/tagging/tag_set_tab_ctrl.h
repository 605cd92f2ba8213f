// The tag sets chooser's tab control: one button per listed tag-set (or saved-search) file on the button
// window under the tab rows, the first tab "All" and one tab per category the sets name. The list of files
// is a ";"-separated text kept in the settings (TagSetList, SavedSearchList) and in the document. Pressing
// a button opens its set into the TagSet tree (or runs its saved search); the owning pane decides what a
// press means. Buttons come from a pool of at most 200 that only grows; a removed set's button is hidden and
// its slot reused.
#pragma once

#include "controls/tag_button.h"
#include "cvstore/active_tree.h"
#include "tagging/tag_tab_ctrl.h"

#include <QFont>

#include <array>
#include <memory>
#include <string>

// A set's button: its file, its particulars and whether the set is open in the TagSet tree.
class CTagSetButton : public CTagButton {
public:
    CTagSetButton();
    ~CTagSetButton() override;

    // Every point is the button; its tip is the set's particulars.
    INT_PTR OnToolHitTest(POINT point, void *pTI) const override;
    // Enter opens the focused set, as a press does.
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);

    DECLARE_MESSAGE_MAP()

    std::u16string m_strPath;
    // The title, else the file name without its extension; the pane cuts what it shows from it.
    std::u16string m_strCaption;
    // The set's particulars; the button owns the texts.
    CV_TAGSET_HEADER_T m_header{};
    BOOL m_bSelected = FALSE;
    // The text FormatTooltip made last.
    std::u16string m_strTip;
};

class CTagSetTabCtrl : public CTagTabCtrl {
public:
    // The pool's size.
    static constexpr int kMaxButtons = 200;
    // Pool slot i is control kFirstButtonId + i of the button window.
    static constexpr UINT kFirstButtonId = 6700;
    // The kinds of list.
    enum { kTagSets = 0, kSavedSearches = 1 };

    CTagSetTabCtrl();
    ~CTagSetTabCtrl() override;

    // The registered press and right-press messages every set button posts to its pane.
    static UINT PressMessage();
    static UINT RightClickMessage();

    // Set-up: kind, document and its list of that kind, the "All" tab, ten buttons. The control must have
    // a window.
    void Init(CCorvaneDoc *doc, int kind);
    // Makes n more buttons (fewer at the pool's end); the number made.
    int AddButtons(int n);
    // Rebuilds every button from the list; unreadable files get none and their errors are shown.
    void LoadFileList();
    // Adds the category tabs the sets name (when asked) and lays out the buttons of the current tab.
    void ShowCategory(BOOL rebuildTabs);
    // The button of the path, else the first free slot, else a new one; -1 when the pool is full.
    int FindOrAllocButton(const std::u16string &path);
    // Gives the file a button, pressed, with its particulars read from the file; the header's title and
    // the read particulars go into the button. The result of the read (1 read without errors).
    int ShowSetButton(const std::u16string &path, CTagSetButton **button, CV_TAGSET_HEADER_T *header);
    // Opens the button's set into the TagSet tree (replace: in place of what it holds) or runs its search.
    BOOL OpenTagSet(CTagSetButton *button, BOOL replace);
    void ReopenSelectedSets();
    // Empties the TagSet tree; FALSE when it has no root.
    BOOL ClearActiveTagSet();
    // Forgets the current file and every open set.
    void ResetButtons();
    BOOL ImportTagSetFile(const std::u16string &path);
    // Removes the set from the list; with deleteFile its file goes to the Trash, after a question, when it
    // is a regular tag-set or saved-search file.
    void DeleteTagSetFile(int index, BOOL deleteFile);
    void AddFileToList(CTagSetButton *button);
    void RemoveFileFromList(const std::u16string &path);
    void RebuildFileList();
    void SaveFileList();
    // A free name for a new set in the folder of new tag sets.
    void MakeNewTagSetPath(std::u16string &path);
    // Title, author, description and category of the source as new texts of the destination (each only
    // when the source has it; a replaced text is freed). FALSE without both headers.
    static BOOL CopySetInfo(CV_TAGSET_HEADER_T *to, const CV_TAGSET_HEADER_T *from);
    // Frees author, description, category and title.
    static void FreeSetInfo(CV_TAGSET_HEADER_T *header);
    // Frees every text of the header.
    static void FreeHeader(CV_TAGSET_HEADER_T *header);
    void FormatTooltip(CTagSetButton *button);
    CTagSetButton *GetCurrentButton() const;
    CTagSetButton *GetMenuButton() const;
    CTagSetButton *GetButton(int index) const;
    void RunSavedSearch(CTagSetButton *button, int flag);
    // Whether the list holds the path as one of its entries (exact comparison).
    BOOL IsListed(const std::u16string &path) const;
    // The number of buttons pressed.
    int CountSelected() const;
    // Each shown caption that is wider than a chooser of the width leaves room for ends in "...".
    void FitCaptions(int width);
    // While the document's current set has unsaved changes, asks whether to save them and saves them on
    // yes; TRUE when saved.
    BOOL AskToSaveChanges();

    DECLARE_MESSAGE_MAP()

    std::array<std::unique_ptr<CTagSetButton>, kMaxButtons> m_apButtons;
    int m_nButtonCount = 0;
    int m_nSelectedCount = 0;
    int m_nCurrent = -1;
    int m_nMenuButton = -1;
    int m_nKind = kTagSets;
    std::u16string m_strFileList;
    // The TAP pane's button fonts; the pressed buttons show the bold one.
    QFont m_buttonFont;
    QFont m_boldButtonFont;

protected:
    void OnSize(UINT nType, int cx, int cy);

private:
    // The caption a button shows for its set: the title, else the whole path.
    static std::u16string TitleOrPath(const CTagSetButton &button);
    // Reads a file's particulars without opening its set; 1 when read without errors.
    int ReadParticulars(const std::u16string &path, CV_TAGSET_HEADER_T *header);
    // The message box of a failed open; the errors have been shown.
    void ReportOpenFailure();
};
