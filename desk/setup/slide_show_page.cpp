// The SlideShow page: the seconds per slide, and the play list with its order, kept in the document and
// written to the play-list file on apply.
#include "setup/slide_show_page.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"

#include <QDropEvent>
#include <QFontMetrics>
#include <QListWidget>
#include <QMimeData>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

#define SLIDESHOW_KEY "A Reorganization of CVAP/Dialogs/Options/Slideshow/"

// The ids are those of the page's IDC_ enumerators, written as numbers. ToolTipFromTable looks a
// control up by its id, so an entry has to follow when an id changes.
constexpr cvtips::ToolTipKey kToolTips[] = {
    {1132, SLIDESHOW_KEY "Checkbox/MP3FolderFallback/ToolTip/Text as Tooltip/Enable this option if you want the "
                         "slideshow player to use audio files in the MP3 Library if no MP3 files are in the search "
                         "result."},
    {1197, SLIDESHOW_KEY "Checkbox/RandomPlayback/ToolTip/Text as Tooltip/Enable this option if you want music files "
                         "played in random order."},
    {1497, SLIDESHOW_KEY "Listbox/MP3FileList/ToolTip/Text as Tooltip/This is the list of files that will be played "
                         "with the slideshow."},
    {1552, SLIDESHOW_KEY "Button/Add Song/ToolTip/Text as Tooltip/Click this button to browse for a music file to add "
                         "to the playlist."},
    {1209, SLIDESHOW_KEY "Button/RemoveSong/ToolTip/Text as Tooltip/Click this button to remove the selected file(s) "
                         "from the playlist."},
    {1240, SLIDESHOW_KEY "Button/MoveUp/ToolTip/Text as Tooltip/Click this button to move the selected file(s) to "
                         "play sooner in the playlist."},
    {1263, SLIDESHOW_KEY "Button/MoveDown/ToolTip/Text as Tooltip/Click this button to move the selected file(s) to "
                         "play later in the playlist."},
};

struct Caption {
    UINT id;
    const char *key;
};

// FillPage walks this table and sets each text by control id. The slider, the number of seconds
// and the play list are absent because they show values and not captions.
constexpr Caption kCaptions[] = {
    {1835, SLIDESHOW_KEY "Groupbox/Slide Display Duration/Caption/Display each slide for:"},
    {1832, SLIDESHOW_KEY "ControlLabel/HorizontalSlider/LeftEnd/Caption/less"},
    {1833, SLIDESHOW_KEY "ControlLabel/HorizontalSlider/RightEnd/Caption/more"},
    {1511, SLIDESHOW_KEY "ControlLabel/HorizontalSlider/Caption/seconds"},
    {1834, SLIDESHOW_KEY "Groupbox/Background Music/Captions/Background Music"},
    {1132, SLIDESHOW_KEY "Checkbox/MP3FolderFallback/Caption/Use the default MP3 playlist if no audio files are in the "
                         "search result."},
    {1197, SLIDESHOW_KEY "Checkbox/RandomPlayback/Caption/Play music in random order"},
    {1552, SLIDESHOW_KEY "Button/Add Song/Caption/&Add Song"},
    {1209, SLIDESHOW_KEY "Button/RemoveSong/Caption/&Remove"},
    {1240, SLIDESHOW_KEY "Button/MoveUp/Caption/Move &Up"},
    {1263, SLIDESHOW_KEY "Button/MoveDown/Caption/Move &Down"},
};

constexpr char kErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";

// Hands the files dropped on the page or its list to the page.
class SongDropInput : public QObject {
public:
    SongDropInput(CSlideShowPage *page, QObject *parent) : QObject(parent), page_(page) {}

protected:
    // Returning true ends the event here, so the widget's own drag handling does not see it; false
    // passes it on. Drags without file addresses and all other kinds of event are passed on.
    bool eventFilter(QObject *, QEvent *event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The enter and move events derive from QDropEvent in Qt, so one cast serves both
            // cases. Both have to be accepted, or Qt does not deliver the drop that follows.
            auto *drag = static_cast<QDropEvent *>(event);
            if (!drag->mimeData()->hasUrls())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            page_->AddDroppedFiles(cvgui::ClipboardPort::FilesFromData(drop->mimeData()));
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    CSlideShowPage *page_;
};

void AcceptSongDrops(CSlideShowPage *page, QWidget *widget) {
    if (!widget)
        return;
    widget->setAcceptDrops(true);
    // The filter is a child of the widget it watches and is deleted with it. It holds a plain
    // pointer to the page, so the page must outlive the widget's events.
    widget->installEventFilter(new SongDropInput(page, widget));
}

} // namespace

BEGIN_MESSAGE_MAP(CSlideShowPage, COptionsPage)
ON_MESSAGE(WM_HSCROLL, OnSliderScroll)
ON_BN_CLICKED(CSlideShowPage::IDC_USE_MP3_FOLDER, OnUseMp3Folder)
ON_BN_CLICKED(CSlideShowPage::IDC_RANDOM, OnRandom)
ON_LBN_SELCHANGE(CSlideShowPage::IDC_PLAY_LIST, OnSelectionChanged)
ON_BN_CLICKED(CSlideShowPage::IDC_ADD_SONG, OnAddSong)
ON_BN_CLICKED(CSlideShowPage::IDC_REMOVE_SONG, OnRemoveSong)
ON_BN_CLICKED(CSlideShowPage::IDC_MOVE_UP, OnMoveUp)
ON_BN_CLICKED(CSlideShowPage::IDC_MOVE_DOWN, OnMoveDown)
END_MESSAGE_MAP()

CSlideShowPage::CSlideShowPage() : COptionsPage(IDD, u"SlideShow") {}

CSlideShowPage::~CSlideShowPage() = default;

std::span<const cvtips::ToolTipKey> CSlideShowPage::ToolTipTable() const {
    return kToolTips;
}

void CSlideShowPage::CreateControls(QWidget *) {
    MakeGroup(m_wndDurationGroup, IDC_DURATION_GROUP, RECT{8, 6, 632, 90});
    MakeStatic(m_wndLess, IDC_LESS, RECT{20, 36, 70, 60});
    m_wndSlider.Create(WS_CHILD | WS_VISIBLE, RECT{74, 32, 400, 62}, this, IDC_SECONDS_SLIDER);
    MakeStatic(m_wndMore, IDC_MORE, RECT{406, 36, 460, 60});
    MakeStatic(m_wndSeconds, IDC_SECONDS, RECT{470, 36, 510, 60}, u"", SS_RIGHT);
    MakeStatic(m_wndSecondsLabel, IDC_SECONDS_LABEL, RECT{516, 36, 620, 60});
    MakeGroup(m_wndMusicGroup, IDC_MUSIC_GROUP, RECT{8, 98, 632, 404});
    MakeButton(m_wndUseMp3Folder, IDC_USE_MP3_FOLDER, RECT{20, 122, 620, 146}, BS_AUTOCHECKBOX);
    MakeButton(m_wndRandom, IDC_RANDOM, RECT{20, 150, 620, 174}, BS_AUTOCHECKBOX);
    m_wndPlayList.Create(WS_CHILD | WS_VISIBLE | WS_HSCROLL | LBS_NOTIFY, RECT{20, 182, 500, 396}, this, IDC_PLAY_LIST);
    MakeButton(m_wndAdd, IDC_ADD_SONG, RECT{510, 182, 622, 212}, BS_PUSHBUTTON);
    MakeButton(m_wndRemove, IDC_REMOVE_SONG, RECT{510, 218, 622, 248}, BS_PUSHBUTTON);
    MakeButton(m_wndUp, IDC_MOVE_UP, RECT{510, 254, 622, 284}, BS_PUSHBUTTON);
    MakeButton(m_wndDown, IDC_MOVE_DOWN, RECT{510, 290, 622, 320}, BS_PUSHBUTTON);
}

// Runs once, from the first activation. The controls take their values from the document here, and
// from then on the page works on its controls until OnApply reads them back.
void CSlideShowPage::FillPage() {
    for (const Caption &caption : kCaptions)
        if (CWnd *control = GetDlgItem(static_cast<int>(caption.id)))
            SetLabel(*control, caption.key);
    if (!m_pDoc)
        return;
    m_wndUseMp3Folder.SetCheck(m_pDoc->m_bUseMp3Folder ? BST_CHECKED : BST_UNCHECKED);
    m_wndRandom.SetCheck(m_pDoc->m_bRandomPlayList ? BST_CHECKED : BST_UNCHECKED);
    // The list is usable only while the default play list is switched on; OnUseMp3Folder keeps the
    // same rule when the box is clicked.
    m_wndPlayList.EnableWindow(m_pDoc->m_bUseMp3Folder ? TRUE : FALSE);
    // The range is set before the position, so the position is not held to an earlier range. A
    // stored gap outside 1 to 60 is shown as the nearest limit, for example 0 as 1 and 90 as 60,
    // and the document keeps its own number until an apply.
    m_wndSlider.SetRange(kMinSeconds, kMaxSeconds);
    const int seconds = std::clamp(m_pDoc->m_nSlideShowGap, kMinSeconds, kMaxSeconds);
    m_wndSlider.SetPos(seconds);
    m_wndSeconds.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(seconds)).c_str());
    bool shortened = false;
    const std::u16string &list = m_pDoc->m_strPlayList;
    for (std::size_t from = 0; from < list.size();) {
        // Without a further semicolon find gives npos, which min turns into the end of the text,
        // so the last path needs no separator. For "a;;b" the pieces are "a", an empty one that is
        // skipped, and "b"; the start then lies past the end and the loop stops.
        const std::size_t end = std::min(list.find(u';', from), list.size());
        const std::u16string path = list.substr(from, end - from);
        from = end + 1;
        if (path.empty())
            continue;
        std::error_code ec;
        // The overload with an error code does not throw. A path whose state cannot be read gives
        // false and is treated like a missing file: the user is told and the entry is not put in
        // the list.
        if (fs::exists(fs::path(cvplat::Utf16ToUtf8(path)), ec)) {
            AppendSong(path);
            continue;
        }
        const std::u16string text = u"The file " + path + u" could not be located and has been removed from the list.";
        MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        shortened = true;
    }
    AcceptSongDrops(this, GetWidget());
    AcceptSongDrops(this, m_wndPlayList.GetListWidget());
    m_wndRemove.EnableWindow(FALSE);
    m_wndUp.EnableWindow(FALSE);
    m_wndDown.EnableWindow(FALSE);
    // The change cannot be reported from here, because the base class clears the changed marks as
    // soon as FillPage returns. The flag carries the news to OnSetActive, which reports it after
    // that.
    m_bShortened = shortened ? 1 : 0;
}

BOOL CSlideShowPage::OnSetActive() {
    const BOOL result = COptionsPage::OnSetActive();
    // A list shortened while filling is stored by the next apply.
    if (m_bShortened) {
        m_bShortened = 0;
        OnOptionChanged();
    }
    return result;
}

LRESULT CSlideShowPage::OnSliderScroll(WPARAM, LPARAM) {
    const int seconds = std::clamp(m_wndSlider.GetPos(), kMinSeconds, kMaxSeconds);
    // The label is more than a display: OnApply reads the seconds back from this text, so it has
    // to follow every movement of the slider.
    m_wndSeconds.SetWindowText(cvplat::Utf8ToUtf16(std::to_string(seconds)).c_str());
    OnOptionChanged();
    return 0;
}

void CSlideShowPage::OnUseMp3Folder() {
    const bool use = m_wndUseMp3Folder.GetCheck() == BST_CHECKED;
    // Taken at once: the slideshow asks the document, whatever becomes of the sheet.
    if (m_pDoc)
        m_pDoc->m_bUseMp3Folder = use ? 1 : 0;
    m_wndPlayList.EnableWindow(use ? TRUE : FALSE);
    OnOptionChanged();
}

// Called after each change of the selection. With three songs, index 0 allows only down, index 1
// both ways and index 2 only up; with no selection (-1) all three buttons are off.
void CSlideShowPage::EnableMoves() {
    const int selected = m_PlayList.GetCurSel();
    const int count = m_PlayList.GetCount();
    m_wndUp.EnableWindow(selected > 0 ? TRUE : FALSE);
    m_wndDown.EnableWindow(selected >= 0 && selected + 1 < count ? TRUE : FALSE);
    m_wndRemove.EnableWindow(selected >= 0 ? TRUE : FALSE);
}

void CSlideShowPage::OnSelectionChanged() {
    EnableMoves();
}

// The play list is one string joined with semicolons, and there is no escape for one inside a
// path. Such a path would come back as two pieces at the next filling, so it is kept out before it
// reaches the list.
bool CSlideShowPage::Storable(const std::u16string &path) {
    if (path.find(u';') == std::u16string::npos)
        return true;
    const std::u16string text = cvtext::Help("Messages/Errors/Play List/Semicolon/Text as Help/A file whose path "
                                             "holds a semicolon cannot be kept in the play list:") +
                                u" " + path;
    MessageBoxW(GetSafeHwnd(), text.c_str(), cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
    return false;
}

void CSlideShowPage::AppendSong(const std::u16string &path) {
    // The strings and the selection live in m_PlayList; m_wndPlayList is the view bound to it and
    // takes the enabling and the scroll width.
    m_PlayList.AddString(path.c_str());
    if (QListWidget *list = m_wndPlayList.GetListWidget()) {
        const int width = QFontMetrics(list->font()).horizontalAdvance(QString::fromStdU16String(path)) +
                          3 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // The extent only grows. Removing the longest song leaves the scroll width as it is.
        if (width > m_nWidestItem) {
            m_nWidestItem = width;
            m_wndPlayList.SetHorizontalExtent(width);
        }
    }
}

void CSlideShowPage::AddDroppedFiles(const std::vector<fs::path> &files) {
    for (const fs::path &file : files) {
        std::error_code ec;
        const std::string name = file.filename().string();
        const std::size_t dot = name.rfind('.');
        // The limit of 260 counts the bytes of the UTF-8 or native narrow path, not its
        // characters. The file test with an error code gives false for folders and for paths that
        // cannot be read, and a name without a dot has no extension to compare.
        if (file.string().size() > 260 || !fs::is_regular_file(file, ec) || dot == std::string::npos)
            continue;
        // Only what follows the last dot counts, without the dot itself: "Live.at.home.MP3" gives
        // "MP3", which matches a known "mp3" because the comparison ignores case. Without a
        // document there are no known kinds and nothing is added.
        const QString extension = QString::fromStdString(name.substr(dot + 1));
        bool music = false;
        if (m_pDoc)
            for (const std::u16string &known : m_pDoc->m_MusicExtensions)
                music = music || QString::fromStdU16String(known).compare(extension, Qt::CaseInsensitive) == 0;
        const std::u16string path = cvplat::Utf8ToUtf16(file.string());
        // The kind is tested first, so the message about semicolons appears only for files that
        // would otherwise have been added.
        if (!music || !Storable(path))
            continue;
        AppendSong(path);
        OnOptionChanged();
    }
}

void CSlideShowPage::OnAddSong() {
    CFileDialog dialog(TRUE, u"mp3", u"MP3 File", OFN_ALLOWMULTISELECT, u"MP3 File (*.mp3)|*.mp3|", this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Add Music Files/Titles/Add music files");
    if (dialog.DoModal() != IDOK)
        return;
    OnOptionChanged();
    for (const std::u16string &path : dialog.GetPathNames())
        if (Storable(path))
            AppendSong(path);
}

void CSlideShowPage::OnRemoveSong() {
    const int selected = m_PlayList.GetCurSel();
    if (selected < 0) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/No File Selected/Text as Help/No File Selected").c_str(),
                    cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
        return;
    }
    m_PlayList.DeleteString(static_cast<UINT>(selected));
    // The selection moves to the song before the removed one: removing index 2 selects 1, removing
    // index 0 selects the new first song. An emptied list gets -1, no selection. EnableMoves must
    // follow, since both the count and the selection are new.
    m_PlayList.SetCurSel(m_PlayList.GetCount() > 0 ? std::max(selected - 1, 0) : -1);
    EnableMoves();
    OnOptionChanged();
}

// Moves the selected song by one place in either direction; the two button handlers differ only in
// the sign. A step past either end does nothing and does not mark the page as changed.
void CSlideShowPage::Move(int by) {
    const int selected = m_PlayList.GetCurSel();
    if (selected < 0) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/No File Selected/Text as Help/No File Selected").c_str(),
                    cvtext::Label(kOptionsIncorrectInput).c_str(), MB_OK);
        return;
    }
    const int to = selected + by;
    if (to < 0 || to >= m_PlayList.GetCount())
        return;
    std::u16string text;
    m_PlayList.GetText(selected, text);
    m_PlayList.DeleteString(static_cast<UINT>(selected));
    // The target index is valid after the deletion too, because it is the final position. In A, B,
    // C with B moved down, the target is 2; deleting B leaves A, C, and inserting at 2 gives A, C,
    // B.
    m_PlayList.InsertString(to, text.c_str());
    m_PlayList.SetCurSel(to);
    EnableMoves();
    OnOptionChanged();
}

void CSlideShowPage::OnMoveUp() {
    Move(-1);
}

void CSlideShowPage::OnMoveDown() {
    Move(1);
}

std::vector<std::u16string> CSlideShowPage::Songs() const {
    std::vector<std::u16string> songs;
    for (int i = 0; i < m_PlayList.GetCount(); ++i) {
        std::u16string text;
        m_PlayList.GetText(i, text);
        songs.push_back(text);
    }
    return songs;
}

BOOL CSlideShowPage::OnApply() {
    if (m_bChanged && m_pDoc) {
        m_pDoc->m_bUseMp3Folder = m_wndUseMp3Folder.GetCheck() == BST_CHECKED ? 1 : 0;
        m_pDoc->m_bRandomPlayList = m_wndRandom.GetCheck() == BST_CHECKED ? 1 : 0;
        // The number comes from the label that FillPage and OnSliderScroll write. Text without a
        // leading number would give 0 and be raised to 1.
        m_pDoc->m_nSlideShowGap =
            std::clamp(std::atoi(cvplat::Utf16ToUtf8(m_wndSeconds.GetWindowText()).c_str()), kMinSeconds, kMaxSeconds);
        std::u16string list;
        // The separator goes before each song but the first, so the string has no semicolon at its
        // end. FillPage takes it apart in the same way.
        for (const std::u16string &song : Songs())
            list += (list.empty() ? u"" : u";") + song;
        m_pDoc->m_strPlayList = list;
        m_pDoc->WritePlayListFile();
        SetCfgNum("Use Mp3 Folder", m_pDoc->m_bUseMp3Folder);
        SetCfgNum("RandomPlayList", m_pDoc->m_bRandomPlayList);
        SetCfgNum("SlideShowGap", m_pDoc->m_nSlideShowGap);
        g_UserCfg.Save();
    }
    // This page has no input that can be refused at this stage, so the apply always counts as good
    // and the changed marks are cleared even when nothing was written.
    return FinishApply(TRUE);
}
