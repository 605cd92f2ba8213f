// CImportView: the source list (the program's volume map, the chosen folders and "From Folder..."), the
// choice of a source and the guidance page of the import's stage.
#include "library/import_view.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "library/program_volumes.h"
#include "shell/corvane_app.h"
#include "vocabweb/help_view.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"

#include <QWidget>

namespace {

// Fills a combo box with drives and chosen folders, finds entries by name and reacts to the user's
// choice. Each row's item data points to a heap-allocated IMPORT_SOURCE that the list owns, so
// rows must be emptied through ClearSourceList. BuildSourceList puts the drives first and the
// folder chooser last, and m_folderEntryIndex keeps the chooser's position for OnSourceChanged,
// which inserts picked folders there and then moves the guidance to the fetch stage.
constexpr int kGuidancePane = 688;
// Paths of this length or longer are refused, so the longest one accepted has 259 characters.
constexpr std::size_t kMaxPath = 260;
constexpr const char *kFromFolder = "Messages/Dialogs/Folder/Source List/Constant Entries/From Folder...";
constexpr const char *kBrowseTitle =
    "Messages/Dialogs/Folder/Add Library Folder/Remark/Text as Help/Select a folder to add to the Corvane library";

// "E:" for a drive's entry ("E:\ (Removable Drive)"), empty for a folder's.
std::u16string DriveName(const IMPORT_SOURCE &source) {
    // A picked folder is of kind kSource too, so the kind only rules out the chooser and the shape
    // of the text tells drives from folders.
    const std::u16string &text = source.text;
    if (source.kind != IMPORT_SOURCE::kSource || text.size() < 3 || text[1] != u':' || text[2] != u'\\')
        return {};
    return text.substr(0, 2);
}

} // namespace

void CImportView::ClearSourceList() {
    auto lock = m_sourceModel.Lock();
    for (int i = 0; i < m_sourceModel.GetCount(); ++i) {
        // The rows hold plain pointers, so the entries are freed here before ResetContent drops
        // the rows; pointers from GetSelectedSource are dangling afterwards.
        delete reinterpret_cast<IMPORT_SOURCE *>(m_sourceModel.GetItemData(i));
        m_sourceModel.SetItemData(i, 0);
    }
    m_sourceModel.ResetContent();
}

void CImportView::BuildSourceList(BOOL, int) {
    ClearSourceList();
    auto lock = m_sourceModel.Lock();
    const cvplat::VolumeMap &volumes = cvdesk::ProgramVolumes();
    const DWORD mask = volumes.GetLogicalDrives();
    int index = 0;
    int defaultIndex = -1;
    // A: is never a source.
    for (int bit = 1; bit < 26; ++bit) {
        // Bit 0 stands for A:, so bit 4 (mask 0x10) is E:.
        if (!(mask & (DWORD{1} << bit)))
            continue;
        const char letter = static_cast<char>('A' + bit);
        const UINT type = volumes.GetDriveType(letter);
        const char *key = cvdesk::DriveDescriptionKey(type);
        // A card reader without a card has nothing to import.
        if (!key || (type == DRIVE_REMOVABLE && !volumes.IsVolumeReady(letter)))
            continue;
        const std::optional<cvplat::Volume> volume = volumes.VolumeOf(letter);
        if (!volume)
            continue;
        auto *source = new IMPORT_SOURCE;
        source->path = cvplat::Utf8ToUtf16(volume->mountPoint.string());
        source->text = std::u16string(1, static_cast<char16_t>(letter)) + u":\\ (" + cvtext::Label(key) + u")";
        const int at = m_sourceModel.InsertString(index, source->text.c_str());
        m_sourceModel.SetItemData(at, reinterpret_cast<DWORD_PTR>(source));
        // Later removable drives overwrite earlier ones, so the last one with media becomes the
        // default.
        if (type == DRIVE_REMOVABLE)
            defaultIndex = at;
        ++index;
    }
    // With two drives listed as rows 0 and 1 this is 2, the row the chooser gets when it is
    // appended below. Folders picked earlier are not added again by a rebuild.
    m_folderEntryIndex = index;
    auto *chooser = new IMPORT_SOURCE;
    chooser->kind = IMPORT_SOURCE::kChooseFolder;
    chooser->text = cvtext::Label(kFromFolder);
    const int at = m_sourceModel.InsertString(-1, chooser->text.c_str());
    m_sourceModel.SetItemData(at, reinterpret_cast<DWORD_PTR>(chooser));
    // With no drive at all nothing is selected, so the chooser is never preselected.
    if (m_sourceModel.GetCurSel() < 0 && index > 0)
        m_sourceModel.SetCurSel(defaultIndex >= 0 ? defaultIndex : 0);
}

int CImportView::SelectEntry(const std::u16string &name) {
    auto lock = m_sourceModel.Lock();
    int found = -1;
    for (int i = 0; i < m_sourceModel.GetCount() && found < 0; ++i) {
        const auto *source = reinterpret_cast<const IMPORT_SOURCE *>(m_sourceModel.GetItemData(i));
        // An empty name must match nothing: the chooser's path is empty, and so is DriveName for a
        // folder. The comparison is exact, including case.
        if (source && !name.empty() && (source->text == name || source->path == name || DriveName(*source) == name))
            found = i;
    }
    m_sourceModel.SetCurSel(found);
    return found;
}

void CImportView::SelectSourceByName(const std::u16string &source) {
    SelectEntry(source);
}

void CImportView::RefreshSourceList(const std::u16string &source) {
    BuildSourceList(1, 0);
    // Replaces the default selection made by the rebuild, even with none when the name is no
    // longer listed, as happens with a folder picked earlier.
    SelectEntry(source);
}

// The entry still belongs to the list, so use the pointer only until the list is next cleared or
// rebuilt.
const IMPORT_SOURCE *CImportView::GetSelectedSource() const {
    auto lock = m_sourceModel.Lock();
    const int selected = m_sourceModel.GetCurSel();
    return selected < 0 ? nullptr : reinterpret_cast<const IMPORT_SOURCE *>(m_sourceModel.GetItemData(selected));
}

std::vector<std::u16string> CImportView::GetSourceTexts() const {
    auto lock = m_sourceModel.Lock();
    std::vector<std::u16string> texts;
    for (int i = 0; i < m_sourceModel.GetCount(); ++i) {
        std::u16string text;
        m_sourceModel.GetLBText(i, text);
        texts.push_back(std::move(text));
    }
    return texts;
}

void CImportView::OnSourceChanged() {
    const IMPORT_SOURCE *source = GetSelectedSource();
    // The chooser passes this test because its path is empty.
    if (!source || source->path.size() >= kMaxPath)
        return;
    if (source->kind == IMPORT_SOURCE::kChooseFolder) {
        CCorvaneDoc *doc = GetCorvaneDoc();
        CXTBrowseDialog dlg(this);
        dlg.SetTitle(cvtext::Help(kBrowseTitle));
        std::u16string start = CfgText("LastFolderAdded");
        if (start.empty() && doc)
            start = doc->m_strDocumentsFolder;
        dlg.SetSelPath(start);
        if (dlg.DoModal() == IDOK) {
            const std::u16string path = dlg.GetSelPath();
            SetCfgText("LastFolderAdded", path);
            g_UserCfg.Save();
            if (path.size() >= kMaxPath) {
                // Falls back to the first row, as after a cancelled dialog, so the chooser does
                // not stay selected while another row precedes it.
                m_sourceModel.SetCurSel(0);
            } else {
                // "From Folder..." stays last: each chosen folder goes just before it.
                auto *folder = new IMPORT_SOURCE;
                // The kind stays kSource, so selecting this row later uses the folder directly and
                // opens no dialog.
                folder->path = path;
                folder->text = path;
                const int at = m_sourceModel.InsertString(m_folderEntryIndex, folder->text.c_str());
                m_sourceModel.SetItemData(at, reinterpret_cast<DWORD_PTR>(folder));
                m_sourceModel.SetCurSel(at);
                // Follows the chooser, which the insertion pushed down by one: with two drives the
                // first folder becomes row 2 and the chooser row 3, where the next folder will go.
                ++m_folderEntryIndex;
            }
        } else {
            m_sourceModel.SetCurSel(0);
        }
    }
    m_deleteOriginalsCheck.EnableWindow(TRUE);
    ShowStageGuidance(1);
}

void CImportView::ShowStageGuidance(int nStage) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !GetSafeHwnd() || !GetWidget()->isVisible())
        return;
    // Opened when the document has none, brought forward when it has.
    doc->ShowPane(kGuidancePane, FALSE);
    // Tested only after ShowPane, since opening the pane can be what provides the view.
    if (!doc->m_pHelpView)
        return;
    const char *key = nStage == 0 ? "Messages/Panes/Import/BalloonHelp/SelectDevice Stage/Text as Help/Please select "
                                    "a device or folder to import from."
                                  : "Messages/Panes/Import/BalloonHelp/MoveToTray Stage/Text as Help/Click the 'Fetch "
                                    "Files' button to retrieve files";
    doc->m_pHelpView->WriteGuidancePage(u"Import", cvtext::Help(key).c_str(), FALSE);
}
