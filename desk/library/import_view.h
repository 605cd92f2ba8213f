// The Import pane: the sources a user can import from (removable drives with media, optical drives and
// chosen folders), the import tray (a library folder that the thumbstrip shows in the import mode), the
// destination below the library's root, a template picture whose tags imported pictures get, the
// clock-sync button and three progress bars. The pane copies no file: its import buttons check the
// choices and ask. import_view.cpp holds the frame (controls, first update, sizing, tips, options),
// import_view_sources.cpp the source list and the guidance, import_view_tray.cpp the tray, the
// destination, the import buttons and the template, import_view_progress.cpp the progress counters.
#pragma once

#include "controls/xbutton_xp.h"
#include "vocabweb/help_form_view.h"

#include "cvplatform/combo_box.h"
#include "cvplatformgui/buttons.h"
#include "cvplatformgui/simple_controls.h"

#include <QFont>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One entry of the source list (its item data, owned by the list until it is cleared).
struct IMPORT_SOURCE {
    enum Kind { kSource = 0, kChooseFolder = 1 };
    std::u16string path; // a volume's mount point or a chosen folder
    int kind = kSource;
    std::u16string text; // as the list shows it
};

class CImportView : public CHelpFormView {
public:
    static constexpr UINT kFormId = 519;
    // The docking pane's smallest width, which its sizing holds it at.
    static constexpr int kMinWidth = 420;

    CImportView();
    ~CImportView() override;
    static CImportView *CreateObject() { return new CImportView; }

    // --- Frame (import_view.cpp) ----------------------------------------------------------------------
    // Once: captions, options, the destination mode, today's date, the source list.
    void OnInitialUpdate() override;
    // The control with the id; null for an id the pane has no control for.
    CWnd *GetControl(UINT nID) const;
    // A typed character goes to the document's type-ahead first.
    void OnPaneChar(UINT nChar, UINT nRepCnt, UINT nFlags) override;
    // The text of a control's tool tip (the general note for a control without one of its own).
    static std::u16string ToolTipText(UINT nID);
    BOOL OnToolTipNeedText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);
    void OnAutoRotate();
    void OnSyncButton();
    // Nothing: the pane fetches no file itself.
    void OnCommand1480() {}

    // --- Sources (import_view_sources.cpp) ------------------------------------------------------------
    // The removable volumes with media, optical, RAM and unknown volumes, then "From Folder..."; the
    // flags do not change the list.
    void BuildSourceList(BOOL bRefresh, int nUnused);
    void ClearSourceList();
    // Rebuilds the list and selects the entry named so (text, path or drive name).
    void RefreshSourceList(const std::u16string &source);
    // Selects the entry whose text, path or drive name (E:) is the name; none when no entry has it.
    void SelectSourceByName(const std::u16string &source);
    void OnSourceChanged();
    // Writes the Guidance pane's "Import" page with the stage's text (0 choose a source, 1 fetch).
    void ShowStageGuidance(int nStage);
    // The selected entry, null when none.
    const IMPORT_SOURCE *GetSelectedSource() const;
    // The entries' texts in list order.
    std::vector<std::u16string> GetSourceTexts() const;

    // --- Tray, destination and import (import_view_tray.cpp) ------------------------------------------
    // Loads the tray folder into the thumbstrip, emptying the strip first when bClear is set.
    void ShowImportTray(BOOL bClear);
    void EnableImportControls(BOOL bEnable);
    void OnChooseInboxFolder();
    void OnClearTray();
    // Deletes the tray's media files into the Trash after asking, and forgets them in the catalogue.
    void ClearImportTray();
    // Whether the folder may never be emptied as a tray: a library folder, the home or pictures folder, a
    // volume's root.
    BOOL IsProtectedTrayFolder(const std::u16string &folder) const;
    void OnDestinationDate() { SetDestMode(0); }
    void OnDestinationNamed() { SetDestMode(1); }
    void OnDestinationRoot() { SetDestMode(2); }
    void OnTitleChanged() { UpdateDestination(); }
    void UpdateDestination();
    void OnImportSelected();
    void OnImportAll();
    void OnChooseTemplateFile();

    // --- Progress (import_view_progress.cpp) ----------------------------------------------------------
    // wParam: the counter's tag in the high word, the step in the low word (0xFFFF is -1); lParam files.
    LRESULT OnFromCardProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnToCardProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnResizeProgress(WPARAM wParam, LPARAM lParam);
    // Clears the three bars.
    void OnSkip();

    // --- State ----------------------------------------------------------------------------------------
    int m_destMode = 0;
    std::u16string m_destination;
    std::u16string m_todayText;
    DWORD m_importOptions = 0;
    std::uint64_t m_syncClickTime = 0;
    int m_folderEntryIndex = 0;
    int m_fromCardTotal = 0, m_fromCardDone = 0;
    int m_toCardTotal = 0, m_toCardDone = 0;
    int m_resizeTotal = 0, m_resizeDone = 0;

    DECLARE_MESSAGE_MAP()

protected:
    int OnCreate(void *lpCreateStruct);
    void OnSize(UINT nType, int cx, int cy);
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    // WM_APP+0x0a: the strip's arrived files, handed on as the Kardle pane does.
    LRESULT OnFilesArrived(WPARAM wParam, LPARAM lParam);
    void OnNothing() {}

private:
    void CreateControls();
    void SetDestMode(int mode);
    // The folder of the attractor, empty when it has none.
    static std::u16string AttractorFolder(int number);
    // One counter's step and its bar; the texts name the counter in its caption.
    void StepCounter(int &total, int &done, WPARAM wParam, LPARAM lParam, CProgressCtrl &bar, CStatic &caption,
                     const char *doingKey, const char *doneKey);
    int SelectEntry(const std::u16string &name);

    CComboBox m_sourceModel;
    CComboBoxView m_sourceCombo{m_sourceModel};
    CStatic m_sourceLabel, m_sourceGroup, m_destinationGroup, m_todayStatic, m_titleLabel, m_rootGroup, m_templateLabel,
        m_trayLabel, m_trayRemark, m_syncInstructions, m_fromCardCaption, m_toCardCaption, m_resizeCaption;
    CXButtonXP m_fetchButton, m_importAllButton, m_importSelectedButton, m_clearTrayButton;
    CButton m_deleteOriginalsCheck, m_autoRotateCheck, m_inboxBrowseButton, m_dateRadio, m_namedRadio, m_rootRadio,
        m_preserveCheck, m_templateBrowseButton, m_syncButton, m_shareSyncCheck, m_skipButton;
    CEdit m_inboxEdit, m_titleEdit, m_rootEdit, m_destinationEdit, m_templateEdit, m_infoEdit;
    CProgressCtrl m_fromCardProgress, m_toCardProgress, m_resizeProgress;
    QFont m_captionFont;
    std::u16string m_tipText;
    std::map<UINT, CWnd *> m_controls;
    int m_bInitialized = 0;
};
