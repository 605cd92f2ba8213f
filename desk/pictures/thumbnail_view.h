// The ThumbStrip pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "pictures/thumbs_list_ctrl.h"
#include "vocabweb/help_form_view.h"

#include <algorithm>
#include <string>
#include <vector>

class CThumbnailView : public CHelpFormView {
public:
    // The strip's control id in the pane.
    static constexpr UINT kListId = 1021;

    CThumbnailView() : CHelpFormView(117, "CThumbnailView", &CCorvaneDoc::m_pThumbnailView, kPlaceholderView) {}
    ~CThumbnailView() override;
    // The first one makes the strip in the note's place; it becomes the document's strip unless the
    // document has one already.
    void OnInitialUpdate() override;
    CThumbsListCtrl m_wndThumbsList;
    CV_RECORDED_COMMAND(OnCopyTags)
    CV_RECORDED_COMMAND(OnPasteTags)
    // Copies the focus file's tags for a later paste.
    CV_RECORDED_COMMAND(CopyFocusTags)
    CV_RECORDED_COMMAND(OnToggleLock)
    CV_RECORDED_COMMAND(OnToggleDetailView)
    // Makes the selected item the focus file again.
    CV_RECORDED_COMMAND(OpenSelectedItem)
    // The full-screen slideshow of the thumbstrip's files; it runs until it ends by itself.
    void CreateSlideShow() {
        Record("CreateSlideShow");
        if (CCorvaneDoc *doc = GetCorvaneDoc())
            doc->m_bSlideShowRunning = 1;
    }
    // Sets the size slider to the scale; the cells are the scale plus 60 pixels wide.
    void SetThumbnailScale(int scale) {
        m_nSliderPos = scale;
        m_nCellSize = scale + 60;
    }
    // Shows the text in place of the list (error style 1); an empty text shows the list again.
    virtual void ShowStatusText(LPCWSTR text, int error) {
        m_strStatusText = text ? text : u"";
        m_bStatusIsError = error;
    }
    virtual void SetCaptionText(LPCWSTR text) { m_strCaption = text ? text : u""; }
    // Loads the current folder again; empties the strip.
    CV_RECORDED_COMMAND(ReloadFolder)
    CV_RECORDED_COMMAND(ClearThumbstrip)
    // Shows the folder's files with the file at the focus index as the focus file: "LoadFolder <path>".
    // The number of files shown, or -1 when there is no strip.
    virtual int LoadFolder(const std::u16string &path, int focus, int = 0, int = 0) {
        Record(("LoadFolder " + cvplat::Utf16ToUtf8(path)).c_str());
        CCorvaneDoc *doc = GetCorvaneDoc();
        if (!doc || !doc->m_pThumbsList)
            return -1;
        return doc->m_pThumbsList->LoadFromFolder(path, focus, 1, 0, 0, 0, kLatestTime, 0);
    }

    // --- What the strip asks of its pane ---
    // The time after every file's: the high 32 bits 0x0FFFFFFF, the low ones all set.
    static constexpr std::uint64_t kLatestTime = 0x0FFFFFFFFFFFFFFFULL;
    virtual void SetPaneCaption(LPCWSTR text) { m_strPaneCaption = text ? text : u""; }
    virtual void SetSliderPos(int pos) { m_nSliderPos = pos; }
    // The loads of the strip, oldest first, and the one shown.
    std::vector<CThumbHistoryEntry> m_History;
    int m_nHistoryPos = -1;
    std::u16string m_strPaneCaption;
    // Starts watching the shown folder for changes on disk.
    CV_RECORDED_COMMAND(CreateDirectoryWatcher)
    std::u16string m_strStatusText, m_strCaption;
    int m_bStatusIsError = 0;
    int m_nSliderPos = 0;
    int m_nCellSize = 0;

    // --- What the document's view and player commands hand over ---
    CV_RECORDED_COMMAND(ViewFullScreen)
    void ShowThumbnails() { m_bReportStyle = 0; }
    void ShowDetails() { m_bReportStyle = 1; }
    // Appends the ';'-separated pieces of the text to the list.
    static void SplitList(const std::u16string &text, std::vector<std::u16string> &list) {
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find(u';', start), text.size());
            if (end > start)
                list.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    // The item the next file operation works on (-1: the selection) and whether the selection counts.
    void SetOperationTarget(int nItem, int bSelection) {
        m_nOperationItem = nItem;
        m_bOperationOnSelection = bSelection;
    }
    CV_RECORDED_COMMAND(OnDeleteFromSystem)
    int m_bReportStyle = 0;
    int m_nOperationItem = -1;
    int m_bOperationOnSelection = 0;

    // --- The detail view's columns (thumbnail_view_columns.cpp) ---
    // Kinds: 0 name, 1 date taken, 2 created, 3 size, 4 tag count, 5 modified, 6 folder, 7 rating.
    static constexpr int kColumnKinds = 8;
    // Reads the settings text: eight "position,width" pairs in kind order. False, leaving the arrays
    // part-filled, when a pair is missing, a position is out of range or repeated, or a width is below 5.
    static bool ParseColumnSettings(const std::u16string &text, int position[kColumnKinds], int width[kColumnKinds]);
    // The saved order and widths, or the defaults when the saved text is refused.
    void LoadColumnSettings();
    // Writes the list's column order and widths back to the settings.
    void SaveColumnSettings();
    // Puts the eight columns into the list in their saved order.
    void MakeColumns();
    // The text of a detail-view cell, read from the strip's item when the list shows it.
    void OnGetDispInfo(NMHDR *pNMHDR, LRESULT *pResult);
    std::u16string m_columnState;
    int m_columnPos[kColumnKinds] = {};
    int m_columnWidth[kColumnKinds] = {};
    int m_columnKind[kColumnKinds] = {};

    DECLARE_MESSAGE_MAP()

protected:
    // Panes of the frame get their initial update as a message.
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
};
