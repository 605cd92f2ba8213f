// CCorvaneDoc: which files are photos, music, videos, vocabulary pictures and schematics, which of these
// kinds the user manages, the outside programs configured for a kind, search results in the thumbstrip and
// the clipboard's texts.
#include "document/corvanedoc.h"
#include "document/stored_command.h"

#include "cvmarkup/memory.h"
#include "cvplatform/desktop_apps.h"
#include "cvplatform/process.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/images.h"
#include "cvstore/messages.h"
#include "cvstore/search_context.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/desk_debug_log.h"
#include "shell/main_frame.h"
#include "tagging/tabview.h"

#include <QApplication>
#include <QInputDialog>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The pane that switching music or videos on shows; no pane has this id yet, so nothing shows.
constexpr int kPaneMediaPlayer = 682;

// The extension of a name: after the last "."; the whole name when it has none.
std::u16string_view ExtensionOf(LPCWSTR path) {
    // The result is a view into the caller's string and must not outlive it. "photo.JPG" gives
    // "JPG", and a null path gives an empty view.
    const std::u16string_view text = path ? std::u16string_view(path) : std::u16string_view();
    const std::size_t dot = text.rfind(u'.');
    return dot == std::u16string_view::npos ? text : text.substr(dot + 1);
}

// Letter case is ignored, so "JPG" matches an entry "jpg". Entries must be stored without the dot,
// since the extension compared with them has none.
BOOL InList(const std::vector<std::u16string> &list, LPCWSTR path) {
    const std::u16string_view extension = ExtensionOf(path);
    for (const std::u16string &entry : list)
        if (cvplat::CompareTextNoCase(entry, extension) == 0)
            return TRUE;
    return FALSE;
}

CMainFrame *FrameOf(CFrameWnd *frame) {
    return dynamic_cast<CMainFrame *>(frame);
}

// A key without a text gives an empty string instead of null, so callers can join the pieces of a
// message without testing each one.
std::u16string Help(const char *key) {
    const char16_t *text = CvDb_GetCVAP(CV_MSG_HELP, key);
    return text ? text : u"";
}

// One program kind's settings mirror and chooser title.
struct ProgramKind {
    // Pointers to members rather than values: `LaunchExternalApp` reads and writes the document's
    // own settings through them with `this->*`, so one routine serves all the kinds.
    std::u16string CCorvaneDoc::*name;
    std::u16string CCorvaneDoc::*commandLine;
    const char *titleKey; // null: the chooser's own title
};

// Kinds count from 1 in the order of the rows: photo viewer, photo editor, music player, video
// player. The number is the caller's contract, as `OnLaunchApplication` passes 2 for the editor,
// so rows must not be reordered. Any other number gives null.
const ProgramKind *KindOf(int kind) {
    static const ProgramKind kinds[] = {
        {&CCorvaneDoc::m_strDefaultPhotoViewer, &CCorvaneDoc::m_strPhotoViewerCmdLine,
         "Messages/Popups/Launch App/Photo Viewer/Group as help/Select External Photo Viewer"},
        {&CCorvaneDoc::m_strDefaultPhotoApp, &CCorvaneDoc::m_strPhotoAppCmdLine,
         "Messages/Popups/Launch App/Photo Editor/Group as help/Select External Photo Editor"},
        {&CCorvaneDoc::m_strDefaultMP3App, &CCorvaneDoc::m_strMP3AppCmdLine,
         "Messages/Popups/Launch App/Music Player/Group as help/Select External Music Player"},
        {&CCorvaneDoc::m_strDefaultVideoApp, &CCorvaneDoc::m_strVideoAppCmdLine, nullptr},
    };
    return kind >= 1 && kind <= 4 ? &kinds[kind - 1] : nullptr;
}

// A chosen application's command with its file place as "%s": the first "%" after the start that digits
// follow takes "s" for its first digit and loses the others ("%12" is the place, not the place and "2").
std::string WithFilePlace(std::string command) {
    // A "%" before a letter, as in "%f", is passed over, and a command with no digits after a "%"
    // comes back unchanged. Only the first numbered place is rewritten; later ones stay.
    for (std::size_t i = 1; i + 1 < command.size(); ++i) {
        if (command[i] != '%' || command[i + 1] < '0' || command[i + 1] > '9')
            continue;
        std::size_t end = i + 1;
        while (end < command.size() && command[end] >= '0' && command[end] <= '9')
            ++end;
        return command.substr(0, i + 1) + "s" + command.substr(end);
    }
    return command;
}

void Replace(std::string &text, char from, char to) {
    for (char &c : text)
        if (c == from)
            c = to;
}

} // namespace

// Turns a registered command into the form kept in the settings: "/opt/view" %1, with its double
// quotes, becomes '/opt/view' %s. `LaunchExternalApp` turns the single quotes back before it
// splits the line, so the two replacements must stay in step.
std::u16string StoredCommandLine(std::string_view registered) {
    std::string command = WithFilePlace(std::string(registered));
    Replace(command, '"', '\'');
    return cvplat::Utf8ToUtf16(command);
}

// This and the four tests after it look at the extension alone: the file need not exist, and the
// kind need not be one the user manages. `IsManagedMediaFile` answers that second question.
BOOL CCorvaneDoc::IsPhotoFile(LPCWSTR path) const {
    return InList(m_PhotoExtensions, path);
}

BOOL CCorvaneDoc::IsMusicFile(LPCWSTR path) const {
    return InList(m_MusicExtensions, path);
}

BOOL CCorvaneDoc::IsVideoFile(LPCWSTR path) const {
    return InList(m_VideoExtensions, path);
}

BOOL CCorvaneDoc::IsCvsiFile(LPCWSTR path) const {
    return InList(m_CvsiExtensions, path);
}

BOOL CCorvaneDoc::IsSchematicFile(LPCWSTR path) const {
    return InList(m_SchematicExtensions, path);
}

// Reads the published set, not the `m_bManage...` flags, so a changed flag has no effect here
// until `PublishManagedKinds` has run.
BOOL CCorvaneDoc::IsManagedMediaFile(const std::u16string &path) const {
    return m_managedKinds.Manages(path) ? TRUE : FALSE;
}

// Builds the whole set first and hands it over in one call, pairing each flag with the extension
// list of its kind. It must run after any change to a flag.
void CCorvaneDoc::PublishManagedKinds() {
    ManagedKinds kinds;
    kinds.kinds = {{{m_bManagePhotos != 0, m_PhotoExtensions},
                    {m_bManageMusic != 0, m_MusicExtensions},
                    {m_bManageVideos != 0, m_VideoExtensions},
                    {m_bManageCvsis != 0, m_CvsiExtensions},
                    {m_bManageSchematics != 0, m_SchematicExtensions}}};
    m_managedKinds.Publish(std::move(kinds));
}

// Publishing comes first, so that whatever asks `IsManagedMediaFile` during the reloads below gets
// the new answer. Playing is stopped before the preview is reset and the strip and file counts are
// renewed.
void CCorvaneDoc::RefreshManagedKinds() {
    PublishManagedKinds();
    CWaitCursor wait;
    ReloadLibraryFolders();
    OnStopPlaying();
    if (m_pPictureView)
        m_pPictureView->ShowDefaultPreview(1);
    if (m_pThumbnailView)
        m_pThumbnailView->ReloadFolder();
    if (m_pFolderView)
        m_pFolderView->RefreshFileCounts();
}

void CCorvaneDoc::ShowMediaPlayerPane(BOOL show) {
    if (CMainFrame *frame = FrameOf(m_pMainFrame)) {
        if (show)
            frame->GetPaneManager().ShowPane(kPaneMediaPlayer);
        else
            frame->GetPaneManager().ClosePane(kPaneMediaPlayer);
    }
}

// Switching photos off when neither music nor videos are managed switches music on, so this
// command does not leave all three off. Vocabulary pictures and schematics do not count towards
// that.
void CCorvaneDoc::OnShowPhotoFiles() {
    if (m_bManagePhotos) {
        m_bManagePhotos = 0;
        if (!m_bManageVideos && !m_bManageMusic)
            m_bManageMusic = 1;
    } else {
        m_bManagePhotos = 1;
    }
    RefreshManagedKinds();
}

// Shared by music and videos: `kind` is the flag being switched and `other` its partner, both
// references to the document's own flags. Going from music alone to nothing turns photos on, so
// one of the three kinds stays managed.
void CCorvaneDoc::ToggleTimedKind(int &kind, int &other) {
    if (!kind) {
        // A zero answer abandons the switch before any flag, pane or list has changed.
        if (ShowComingSoon() == 0)
            return;
        kind = 1;
        ShowMediaPlayerPane(TRUE);
    } else {
        kind = 0;
        // The two kinds share one player pane, so it is closed only when the partner is off as
        // well.
        if (!other)
            ShowMediaPlayerPane(FALSE);
        if (!m_bManagePhotos && !other)
            m_bManagePhotos = 1;
    }
    RefreshManagedKinds();
}

void CCorvaneDoc::OnShowMusicFiles() {
    ToggleTimedKind(m_bManageMusic, m_bManageVideos);
}

void CCorvaneDoc::OnShowVideoFiles() {
    ToggleTimedKind(m_bManageVideos, m_bManageMusic);
}

// Returns an index into `apps`, or -1 when the list is empty or the user cancels. An empty title
// falls back to a fixed English one.
int CCorvaneDoc::ChooseApplication(const std::u16string &title, const std::vector<std::u16string> &apps) {
    if (apps.empty())
        return -1;
    QStringList items;
    for (const std::u16string &app : apps)
        items << QString::fromStdU16String(app);
    bool ok = false;
    // The `false` makes the box a pure choice with no free typing, so the chosen text is one of
    // the items and can be looked up again.
    const QString chosen =
        QInputDialog::getItem(QApplication::activeWindow(),
                              title.empty() ? QStringLiteral("Select Application") : QString::fromStdU16String(title),
                              QString(), items, 0, false, &ok);
    return ok ? static_cast<int>(items.indexOf(chosen)) : -1;
}

// Returns 0 once the program has been started and 1 after a message has told the user why not. A
// kind without a command asks the user to pick an application first; the choice is written to the
// document's settings, so the next launch of that kind goes straight through.
int CCorvaneDoc::LaunchExternalApp(int kind, LPCWSTR path) {
    const ProgramKind *program = KindOf(kind);
    const HWND owner = m_pPictureView ? m_pPictureView->GetSafeHwnd() : nullptr;
    if (program && (this->*program->commandLine).empty()) {
        std::vector<cvplat::DesktopApp> apps;
        std::vector<std::u16string> names;
        for (cvplat::DesktopApp &app : cvplat::ListDesktopApps())
            if (!app.hidden) {
                // Names and applications are added in step, hidden ones to neither, so the index
                // chosen from `names` also fits `apps`. The name is read before the application is
                // moved.
                names.push_back(cvplat::Utf8ToUtf16(app.name));
                apps.push_back(std::move(app));
            }
        const int chosen = ChooseApplication(program->titleKey ? Help(program->titleKey) : std::u16string(), names);
        if (chosen >= 0 && chosen < static_cast<int>(apps.size())) {
            this->*program->name = names[static_cast<std::size_t>(chosen)];
            this->*program->commandLine = StoredCommandLine(apps[static_cast<std::size_t>(chosen)].command);
        }
    }
    // Reached with an unknown kind, and also when the chooser was cancelled or had nothing to
    // offer, because the command line is then still empty.
    if (!program || (this->*program->commandLine).empty()) {
        MessageBoxW(owner,
                    Help("Messages/Errors/Generic/Launch Failed/Text as Help/Failed to launch the external "
                         "application. Please ensure that an external application has been configured through "
                         "the options menu.")
                        .c_str(),
                    u"Corvane\u00aePixtrade", MB_OK);
        return 1;
    }
    // The path is the line's one value: it never splits, and no shell sees it; any other "%" stays as
    // written.
    std::string line = cvplat::Utf16ToUtf8(this->*program->commandLine);
    // The quotes are restored before the path is put in, so an apostrophe in a file name such as
    // "it's.jpg" is not altered.
    Replace(line, '\'', '"');
    const std::vector<std::string> argv =
        cvplat::ParseCommandTemplate(line, {cvplat::Utf16ToUtf8(path ? std::u16string(path) : std::u16string())});
    const std::filesystem::path resolved = argv.empty() ? std::filesystem::path() : cvplat::ResolveProgram(argv[0]);
    cvplat::Process process;
    // The program itself is the first element and is passed separately, so only the elements after
    // it go along as arguments.
    if (resolved.empty() || !process.Spawn(resolved, std::vector<std::string>(argv.begin() + 1, argv.end()))) {
        MessageBoxW(owner, u"Unable to start the application", u"Corvane", MB_OK);
        return 1;
    }
    return 0;
}

// Hands the focused file to the photo editor, first recording its metadata and noting which item
// is being edited. `OnRefreshThumbStrip` later uses that item to renew a single thumbnail.
void CCorvaneDoc::OnLaunchApplication() {
    if (!m_pPictureView || !m_pThumbsList)
        return;
    const int item = m_pThumbsList->m_focusIndex;
    const std::u16string path = m_pPictureView->GetFocusFile();
    if (item < 0 || path.empty())
        return;
    // A zero id means there is no image to record the metadata under; the editor is still started.
    const uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 1);
    if (image) {
        // The metadata as it was before the editor had the file, eight XML text slots under the image.
        auto **texts = static_cast<char **>(CvMarkup_Calloc(8, sizeof(char *), "seq2"));
        m_pPictureView->WriteFocusMetadataXml(texts);
        // An image sent out before still has its older texts in the list. They are freed here
        // because their address is about to give way to the new array under the same key.
        for (int i = 0; i < m_ExternallyEditedImages.count; ++i)
            if (m_ExternallyEditedImages.keys[i] == image) {
                FreeExternalEditTexts(reinterpret_cast<char **>(m_ExternallyEditedImages.values[i]));
                break;
            }
        CvMarkup_ModifyKwList(&m_ExternallyEditedImages, image, reinterpret_cast<uintptr_t>(texts), 1, "seql");
    }
    FollowExternalEdit(item, path);
    // The slots are reset before the editor starts; `path` is a copy taken earlier, so it still
    // names the file for the launch.
    m_pPictureView->ResetSlots(FALSE);
    LaunchExternalApp(2, path.c_str());
}

// Frees the eight texts and then the array that holds them, so the array must have been allocated
// with eight slots, as in `OnLaunchApplication`.
void CCorvaneDoc::FreeExternalEditTexts(char **texts) {
    if (!texts)
        return;
    for (int i = 0; i < 8; ++i)
        CvMarkupFree(texts[i]);
    CvMarkupFree(texts);
}

// When the focused item is the one out for external editing, only its thumbnail is renewed and it
// is selected again. Otherwise the current folder is loaded afresh with the same focus index. With
// search results in the strip the folder is empty, so neither happens and only the tab pane is
// refreshed.
void CCorvaneDoc::OnRefreshThumbStrip() {
    if (!m_pThumbsList)
        return;
    const int current = m_pThumbsList->m_focusIndex;
    // The first test matters when nothing is focused: an edit item of -1 would otherwise equal a
    // focus index of -1.
    if (m_nExternalEditItem >= 0 && m_nExternalEditItem == current) {
        m_pThumbsList->RefreshThumbnail(current);
        m_pThumbsList->SetItemSelection(current, 0, 3, 1);
    } else if (m_pPictureView && !m_pPictureView->m_folderPath.empty()) {
        // Clearing the strip forgets its folder: the folder is taken first and shown again.
        const std::u16string folder = m_pPictureView->m_folderPath;
        m_pPictureView->ResetSlots(FALSE);
        if (m_pThumbnailView)
            m_pThumbnailView->ClearThumbstrip();
        m_pPictureView->m_folderPath = folder;
        ClearStatusPane2(0, 0);
        m_pThumbsList->LoadFromFolder(folder, current, 1, 0, m_pPictureView->m_recursive, 0,
                                      CThumbnailView::kLatestTime, 0);
    }
    RefreshTabPane();
}

std::u16string CCorvaneDoc::CurrentFolder() const {
    return m_pPictureView ? m_pPictureView->m_folderPath : std::u16string();
}

// Turns a search result into a list of files and loads it into the strip in place of a folder.
// Null results count as an empty search and show the "no results" text. The thumbstrip pane is
// brought up first, even if the result then proves too large to show.
void CCorvaneDoc::ShowFilesInThumbStrip(SearchContext *results, int kind, int keep, LPCWSTR caption) {
    if (CMainFrame *frame = FrameOf(m_pMainFrame))
        frame->GetPaneManager().ShowPane(kPaneThumbStrip);
    auto desc = std::make_unique<CThumbListDesc>();
    desc->m_sourceKind = kind;
    desc->m_spacingX = 30;
    desc->m_spacingY = 40;
    desc->m_focus = keep ? 0 : -1;
    desc->m_unread = 1;
    // The results form a chain of image ids: `result_head` is the first and `result_next[image]`
    // the one after it. With a head of 5, `result_next[5]` of 9 and `result_next[9]` of 0, images
    // 5 and 9 are listed. An id of zero or less, or one past `image_count`, ends the walk.
    if (results && results->result_next)
        for (int32_t image = results->result_head; image > 0 && static_cast<uint32_t>(image) < results->image_count;
             image = results->result_next[image]) {
            const char *folder = CvDbE_GetFolderName(static_cast<uint32_t>(image));
            const char *name = CvDbE_LookupImageFilename(static_cast<uint32_t>(image));
            // An image lacking a folder or a name is left out, so `count` is the number of files
            // listed and can be lower than the number of hits.
            if (folder && name) {
                std::string path = folder;
                // A slash is added only where the folder lacks one: "/a" and "/a/" both lead to
                // "/a/b.jpg".
                if (path.empty() || path.back() != '/')
                    path += '/';
                desc->m_files.push_back(cvplat::Utf8ToUtf16(path + name));
            }
        }
    // Taken now because the list is moved away before the last use of the count.
    const int count = static_cast<int>(desc->m_files.size());
    const std::u16string hitsPart1 = Help("Messages/Panes/Statusbar/Strings/ResultCount/Part1 as help/The search "
                                          "resulted in");
    // With a limit of 500, 500 files are shown and 501 are refused. Kind 1 is exempt, and so is
    // any search while the lowest option bit is off. A refusal returns before the strip, the
    // folder and the remembered kind are touched, so only the messages change.
    if (kind != 1 && (m_nSearchOptions & 1) && count > m_nMaxSearchResult) {
        const std::u16string tooMany =
            Help("Messages/Panes/ThumbStrip/TooMany/Part1 as help/The search returned") + u" " +
            cvplat::Utf8ToUtf16(std::to_string(count)) + u" " +
            Help("Messages/Panes/ThumbStrip/TooMany/Part2 as help/results.") + u" " +
            Help("Messages/Panes/ThumbStrip/TooMany/Part3 as help/The limit is") + u" " +
            cvplat::Utf8ToUtf16(std::to_string(m_nMaxSearchResult)) + u". " +
            Help("Messages/Panes/ThumbStrip/TooMany/Part4 as help/Please refine the search or increase the result "
                 "limit.");
        if (m_pThumbnailView)
            m_pThumbnailView->ShowStatusText(TRUE, tooMany.c_str());
        const std::u16string status =
            hitsPart1 + u" " + cvplat::Utf8ToUtf16(std::to_string(count)) + u" " +
            Help("Messages/Panes/Statusbar/Strings/ResultCount/Part2b as help/hits.") + u" " +
            Help("Messages/Panes/Statusbar/Strings/ResultCount/Part2c as help/Ignoring any search result count "
                 "greater than") +
            u" " + cvplat::Utf8ToUtf16(std::to_string(m_nMaxSearchResult));
        SetStatusText(status.c_str());
        return;
    }
    SetStatusText((hitsPart1 + u" " + cvplat::Utf8ToUtf16(std::to_string(count)) + u" " +
                   Help("Messages/Panes/Statusbar/Strings/ResultCount/Part2a as help/hits."))
                      .c_str());
    // The text for an empty result is a temporary string; it lives until the call returns, and its
    // address must not be kept longer.
    if (m_pThumbnailView)
        m_pThumbnailView->ShowStatusText(
            count == 0,
            count == 0 ? Help("Messages/Panes/ThumbStrip/None/Message as help/The search returned no results").c_str()
                       : u"");
    if (m_pFolderView) {
        m_pFolderView->ClearSelection(FALSE);
        m_pFolderView->ResetTreeSelection();
    }
    if (m_pPictureView)
        m_pPictureView->ResetSlots(FALSE);
    m_nThumbListKind = kind;
    // Kind 3 becomes the current kind without replacing the remembered one, which still tells what
    // was shown before it.
    if (kind != 3)
        m_nRememberedThumbListKind = kind;
    // With the folder cleared, `OnRefreshThumbStrip` has nothing to reload over the results and
    // `CurrentFolder` returns an empty string.
    if (m_pPictureView) {
        m_pPictureView->m_folderPath.clear();
        m_pPictureView->m_recursive = 0;
    }
    ClearStatusPane2(0, 0);
    CVGUI_DEBUG(1) << "number of files = " << count << std::endl;
    if (m_pThumbsList)
        m_pThumbsList->LoadFromFileList(std::move(desc));
    if (m_pThumbnailView)
        m_pThumbnailView->SetCaptionText(caption ? caption : u"Search Results");
    // Refreshed here only for an empty list.
    if (count == 0)
        RefreshTabPane();
}

void CCorvaneDoc::RefreshTabPane() {
    if (m_pTabView)
        m_pTabView->RefreshPane();
}

// Either pointer may be null when the caller wants just one form. Both results are null if the
// clipboard gives no text; otherwise each is a separate buffer that the caller owns, the narrow
// one in UTF-8.
void CCorvaneDoc::GetClipboardTexts(char16_t **wide, char **narrow) {
    if (wide)
        *wide = nullptr;
    if (narrow)
        *narrow = nullptr;
    std::u16string text;
    if (!cvgui::ClipboardPort::GetText(text))
        return;
    // One text serves both readers.
    if (wide) {
        *wide = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 2, sizeof(char16_t), "cbd1"));
        // Only the text itself is copied. The two extra units allocated behind it must already be
        // zero, since they end the string.
        std::memcpy(*wide, text.data(), text.size() * sizeof(char16_t));
    }
    if (narrow) {
        const std::string utf8 = cvplat::Utf16ToUtf8(text);
        *narrow = static_cast<char *>(CvMarkup_CallocN(utf8.size() + 2, 1, "cbd2"));
        // The length is that of the UTF-8 form, which can exceed the UTF-16 count: "é" is one unit
        // there and two bytes here.
        std::memcpy(*narrow, utf8.data(), utf8.size());
    }
}
