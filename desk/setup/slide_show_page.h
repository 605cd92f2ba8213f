// The SlideShow page of the options: how long a slide stays on screen, and the background music (the play
// list, random order, and whether the default play list stands in when the pictures bring no music).
#pragma once

#include "cvplatform/list_box.h"
#include "setup/options_page.h"

#include <filesystem>
#include <string>
#include <vector>

class CSlideShowPage : public COptionsPage {
public:
    enum {
        IDD = 392,
        IDC_USE_MP3_FOLDER = 1132,
        IDC_RANDOM = 1197,
        IDC_SECONDS_SLIDER = 1510,
        IDC_SECONDS = 1134,
        IDC_PLAY_LIST = 1497,
        IDC_ADD_SONG = 1552,
        IDC_REMOVE_SONG = 1209,
        IDC_MOVE_UP = 1240,
        IDC_MOVE_DOWN = 1263,
        IDC_DURATION_GROUP = 1835,
        IDC_MUSIC_GROUP = 1834,
        IDC_LESS = 1832,
        IDC_MORE = 1833,
        IDC_SECONDS_LABEL = 1511,
    };
    static constexpr int kMinSeconds = 1;
    static constexpr int kMaxSeconds = 60;

    CSlideShowPage();
    ~CSlideShowPage() override;
    BOOL OnApply() override;
    BOOL OnSetActive() override;

    // Appends each path that is a music file of the document's music kinds; folders, other kinds and
    // paths the play list cannot hold are left out (the last with a message).
    void AddDroppedFiles(const std::vector<std::filesystem::path> &files);
    // The play list as the page shows it.
    std::vector<std::u16string> Songs() const;

    CButton m_wndUseMp3Folder, m_wndRandom;
    CSliderCtrl m_wndSlider;
    CStatic m_wndSeconds, m_wndLess, m_wndMore, m_wndSecondsLabel;
    CListBox m_PlayList;
    CListBoxView m_wndPlayList{m_PlayList};
    CButton m_wndAdd, m_wndRemove, m_wndUp, m_wndDown;
    CWnd m_wndDurationGroup, m_wndMusicGroup;

    DECLARE_MESSAGE_MAP()

protected:
    void CreateControls(QWidget *host) override;
    void FillPage() override;
    std::span<const cvtips::ToolTipKey> ToolTipTable() const override;

    LRESULT OnSliderScroll(WPARAM, LPARAM);
    void OnUseMp3Folder();
    void OnRandom() { OnOptionChanged(); }
    void OnSelectionChanged();
    void OnAddSong();
    void OnRemoveSong();
    void OnMoveUp();
    void OnMoveDown();

private:
    // Appends the path and widens the list's extent when its text is wider than any before.
    void AppendSong(const std::u16string &path);
    // False, after telling the user, for a path the ";"-joined play list cannot hold.
    bool Storable(const std::u16string &path);
    void Move(int by);
    void EnableMoves();
    int m_nWidestItem = 0;
    int m_bShortened = 0;
};
