// The Folders page of the options: the library's three standard folders (the import inbox, the organized
// photos and the organized music), the folders the folder monitor watches, checked in a tree of the file
// system, and the two thresholds under which folders are ignored.
#pragma once

#include "library/shell_tree.h"
#include "library/shell_tree_view.h"
#include "setup/options_page.h"

#include <array>

class CMonitorPage : public COptionsPage {
public:
    enum {
        IDD = 123,
        IDC_INBOX = 1676,
        IDC_INBOX_BROWSE = 1154,
        IDC_PHOTOS = 1678,
        IDC_PHOTOS_BROWSE = 1218,
        IDC_MUSIC = 1680,
        IDC_MUSIC_BROWSE = 1256,
        IDC_MIN_FILE_SIZE = 1077,
        IDC_MIN_FILE_AMOUNT = 1374,
        IDC_TREE = 1078,
        IDC_RESCAN = 1284,
        IDC_EPISODE_OPTIONS = 1140,
        IDC_INBOX_GROUP = 1817,
        IDC_PHOTOS_GROUP = 1818,
        IDC_MUSIC_GROUP = 1819,
        IDC_TREE_LABEL = 1820,
        IDC_INSTRUCTIONS = 1821,
        IDC_SIZE_LABEL = 1822,
        IDC_FEW_LABEL = 1823,
        IDC_FILES_LABEL = 1824,
    };
    // The attractors of the inbox, the photo library and the music library.
    static constexpr int kInboxAttractor = 17;
    static constexpr int kPhotosAttractor = 6;
    static constexpr int kMusicAttractor = 7;

    CMonitorPage();
    ~CMonitorPage() override;
    BOOL OnApply() override;
    // Checks every folder and threshold first; only then stores the folders and thresholds and writes the
    // monitored-folder list, signalling the folder monitor after a good write. False leaves everything as
    // it was (the sheet stays open).
    BOOL ApplyOptions();
    // Flips the item's monitored state (0x200 against 0x10) and its box.
    void ToggleMonitored(HTREEITEM item);
    // Browse for the photo (kPhotosAttractor) or music (kMusicAttractor) library: taken at once.
    void BrowseLibraryFolder(int attractor);

    CEdit m_wndInbox, m_wndPhotos, m_wndMusic, m_wndMinFileSize, m_wndMinFileAmount;
    CButton m_wndInboxBrowse, m_wndPhotosBrowse, m_wndMusicBrowse, m_wndRescan, m_wndEpisodeOptions;
    CWnd m_wndInboxGroup, m_wndPhotosGroup, m_wndMusicGroup;
    CStatic m_wndTreeLabel, m_wndInstructions, m_wndSizeLabel, m_wndFewLabel, m_wndFilesLabel;
    CShellTree m_tree;
    CShellTreeView m_wndTree{m_tree};

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;

    void OnTextChanged();
    void OnInboxBrowse();
    void OnPhotosBrowse() { BrowseLibraryFolder(kPhotosAttractor); }
    void OnMusicBrowse() { BrowseLibraryFolder(kMusicAttractor); }
    void OnRescan();
    void OnEpisodeOptions();
    void OnTreeClick(NMHDR *pNMHDR, LRESULT *pResult);
};
