// CFileSystemView: the five actions on the thumbstrip's files (move, copy, delete, backup, Auto Organize),
// the names the naming scheme gives a file and the preview of them. Everything runs on the GUI thread
// inside the button's handler; the message loop runs only in the dialogs it asks.
#include "library/file_system_view.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "library/file_operations.h"
#include "library/folder_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"
#include "tagtrees/tap_layout.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/files.h"
#include "cvplatform/format_message.h"
#include "cvplatform/lasterror.h"
#include "cvplatform/utf.h"
#include "cvstore/catalogue_xml.h"
#include "cvstore/images.h"
#include "cvstore/naming_schemes.h"
#include "cvstore/search_context.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_presentation.h"

#include <QGuiApplication>

#include <climits>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The titles are catalogue keys, not display text: ReportActionFailure resolves its title through
// cvtext::Label, while ShowMessage is handed the key itself.
constexpr const char *kIncorrectInputTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade";
constexpr const char *kErrorNoticeTitle =
    "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
// Each of the pane's error texts has a holder of its own: the catalogue keeps one text per holder.
constexpr const char *kNoAutoFilename =
    "Messages/Panes/Import/Errors/No Auto Filename/Text as Help/No auto filename created";
// Folders from the people tag, then the file named after the events, with the file's extension.
constexpr const char *kBuiltInScheme = "'cv\\at'\\2\"~\":\"/people\"\\.#\"~\":\"/Event\"\\3";

// The windows and the Win32-style file calls take UTF-16, while std::filesystem and the store's
// names are used here as UTF-8, so text is converted where the two meet.
std::u16string U16(const std::string &text) {
    return cvplat::Utf8ToUtf16(text);
}

std::u16string Number(long long n) {
    return U16(std::to_string(n));
}

std::string U8(const std::u16string &text) {
    return cvplat::Utf16ToUtf8(text);
}

// The length of the name's extension with its dot; 0 for none.
int TailLength(const std::u16string &path) {
    // The slash is looked up too, so that a dot in a folder name does not count: "/p/img.jpg"
    // gives 4, "/a.b/img" gives 0.
    const auto slash = path.find_last_of(u'/');
    const auto dot = path.find_last_of(u'.');
    return dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)
               ? 0
               : static_cast<int>(path.size() - dot);
}

// Makes the folder and those above it; false with the thread's last error set.
bool MakeFolder(const std::u16string &folder) {
    // Both failure paths set the last error, because ReportFolderFailure takes its reason from
    // there. The errno value is translated first, as the last error holds Win32 codes.
    std::error_code ec;
    fs::create_directories(fs::path(U8(folder)), ec);
    if (ec) {
        SetLastError(cvplat::ErrnoToWin32(ec.value()));
        return false;
    }
    // Catches a path that already exists as something other than a folder. Without it callers
    // would go on to place files below a plain file.
    if (!fs::is_directory(fs::path(U8(folder)), ec)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    return true;
}

// Call it straight after a failed MakeFolder: the reason comes from the thread's last error, which
// another call in between may overwrite.
void ReportFolderFailure(const std::u16string &folder) {
    ReportLastError(
        (cvtext::Help("Messages/Popups/Folder Create/Part1 as help/Creating folder") + u" '" + folder + u"'").c_str());
}

// A file name list that frees its names.
struct SchemeNames : CV_FNS_NAME_LIST_T {
    SchemeNames() : CV_FNS_NAME_LIST_T{} {}
    ~SchemeNames() { Clear(); }
    void Clear() {
        // The list owns both the strings and the array that holds them, so the strings have to go
        // first, while the array can still be read.
        for (int32_t i = 0; i < count; ++i)
            CvMarkupFree(names[i]);
        CvMarkupFree(names);
        count = capacity = 0;
    }
    // Copying is forbidden because two lists holding the same pointers would each free them.
    SchemeNames(const SchemeNames &) = delete;
    SchemeNames &operator=(const SchemeNames &) = delete;
};

// The target under the destination of a relative name, normalised; empty when it would not lie below the
// destination.
std::u16string TargetUnder(const std::u16string &destination, const std::string &name) {
    // Works on the path text alone, so the target need not exist yet. With destination "/pool",
    // the name "Anna/Gala.jpg" becomes "/pool/Anna/Gala.jpg".
    const fs::path root = fs::path(U8(destination)).lexically_normal();
    const fs::path target = (root / fs::path(name).relative_path()).lexically_normal();
    const fs::path rest = target.lexically_relative(root);
    // After normalising, a rest that begins with ".." has climbed out: "a/../../x.jpg" under
    // "/pool" turns into "/x.jpg", whose rest is "../x.jpg". An empty name, which is also what a
    // null entry is turned into, gives "." because the target is then the destination itself.
    if (fs::path(name).is_absolute() || rest.empty() || *rest.begin() == ".." || rest == ".")
        return {};
    return U16(target.string());
}

// A component over NAME_MAX bytes or a path over PATH_MAX.
bool TooLong(const std::u16string &target) {
    // The limits count bytes, so the UTF-8 form is measured: an "ä" counts as two. PATH_MAX
    // includes the terminating zero, hence >= here, while NAME_MAX does not, hence > below.
    const std::string path = U8(target);
    if (path.size() >= PATH_MAX)
        return true;
    for (const fs::path &part : fs::path(path))
        if (part.string().size() > NAME_MAX)
            return true;
    return false;
}

} // namespace

// Fills `names` with the file names the digest gives a catalogued image; callers take 0 as
// success. Strings already in the list are freed first, but the array and its capacity stay for
// reuse. A null argument or an image number of 0 or less gives -1 and leaves the list as it was; a
// file name without a dot gives -1 with the list emptied.
int CFileSystemView::MakeSchemeFileNames(int32_t image, CV_FNS_ELEMENT_LIST_T *digest, CV_FNS_NAME_LIST_T *names) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!digest || !names || image <= 0)
        return -1;
    // Held to the end of the function, so that the list length, the tree and the folder and file
    // names read from the store belong to the same state.
    CvStoreLockHold hold;
    // Every array of the tree has this many slots, and the same count goes to both store calls, so
    // the sizes must change together.
    const uint32_t slotCount = CvDb_GetImageListLength(static_cast<uint32_t>(image)) + 3;
    std::vector<uint8_t> spare(slotCount);
    std::vector<uint32_t> counts(slotCount), first(slotCount), next(slotCount), last(slotCount);
    // The tree only borrows the vectors' memory and must not be used after this function returns.
    CV_DBTREE_STRUCT_T tree{};
    tree.spare = spare.data();
    tree.child_counts = counts.data();
    tree.first_child = first.data();
    tree.next_sibling = next.data();
    tree.last_child = last.data();
    CvDb_MakeDbTree(image, &tree, slotCount);
    const char *folder = CvDbE_GetFolderName(static_cast<uint32_t>(image));
    const char *file = CvDbE_LookupImageFilename(static_cast<uint32_t>(image));
    for (int32_t i = 0; i < names->count; ++i)
        CvMarkupFree(names->names[i]);
    names->count = 0;
    const std::string fileName = file ? file : "";
    // The scheme is given the extension without its dot: "img.jpg" passes "jpg". A name without a
    // dot has none to pass and is refused.
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos)
        return -1;
    const std::string extension = fileName.substr(dot + 1);
    return CvDb_MakeFilename(nullptr, digest, &tree, slotCount, names, folder ? folder : "", fileName.c_str(),
                             extension.c_str(), doc ? doc->m_Languages[LANG_UI].utf8 : "en");
}

// Shows the scheme's result for the first selected item, as a folder and a file name. Without a
// document, a naming digest or a strip the two fields keep their text; when no name can be made
// they are cleared.
void CFileSystemView::UpdateDestinationPreview() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || doc->m_NamingDigest.count == 0 || !doc->m_pThumbsList)
        return;
    std::vector<CThumbItemData *> items;
    doc->m_pThumbsList->CollectItems(items, 0);
    // Stays 0 when nothing is selected, and an uncatalogued item may bring 0 as well. The check
    // below then skips the naming and blank fields are written.
    int32_t image = 0;
    for (CThumbItemData *item : items)
        if (item) {
            image = item->m_imageId;
            break;
        }
    SchemeNames names;
    std::u16string folder, file;
    if (image > 0 && MakeSchemeFileNames(image, &doc->m_NamingDigest, &names) == 0 && names.count > 0) {
        const std::u16string name = U16(names.names[0]);
        // The first name is split at its last slash: "Anna/2/Gala.jpg" shows "Anna/2" and
        // "Gala.jpg". A name without a slash leaves both fields blank.
        if (const auto slash = name.find_last_of(u'/'); slash != std::u16string::npos) {
            folder = name.substr(0, slash);
            file = name.substr(slash + 1);
        }
    }
    m_newFolderName.SetWindowText(folder.c_str());
    m_newFileName.SetWindowText(file.c_str());
}

// The buttons go on and off as one group, since each of them leads into OrganizeItems and a second
// run must not start inside the first.
void CFileSystemView::EnableActionButtons(BOOL bEnable) {
    for (CXButtonXP *button :
         {&m_btnCopyFiles, &m_btnMoveFiles, &m_btnDeleteFiles, &m_btnBackupFiles, &m_btnAutoOrganize})
        button->EnableWindow(bEnable);
}

void CFileSystemView::ResetProgress() {
    m_progress.SetPos(0);
}

void CFileSystemView::RemoveFromStrip(CThumbItemData *item) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_pThumbsList || !item)
        return;
    // The strip numbers its items; the number is the item's place now, after any removed before it.
    if (item->m_index >= 0)
        doc->m_pThumbsList->RemoveItem(item->m_index);
}

// Builds the confirmation text for `n` items. `all` means that nothing was selected and the whole
// strip is offered instead, so the text says so first. `d` is the destination and goes unused for
// a delete; an unknown action gives an empty text.
std::u16string CFileSystemView::ActionQuestion(int action, int n, bool all, const std::u16string &d) const {
    using cvtext::Help;
    const std::u16string count = Number(n);
    const bool one = n == 1;
    switch (action) {
    case kMove:
        if (!all)
            return Help("Messages/Confirmations/Move Files/Question/Part1 as help/Are you sure you want to move the") +
                   u" " + count + u" " +
                   Help(
                       "Messages/Confirmations/Move Files/Question/Part2 as help/selected items in the Thumbstrip to") +
                   u" '" + d + u"'?";
        return Help("Messages/Confirmations/Move Files/None Selected Question/Part1 as help/No items where selected in "
                    "the Thumbstrip.") +
               u" " +
               Help("Messages/Confirmations/Move Files/None Selected Question/Part2 as help/Would you like to move") +
               u" " + count + u" " +
               (one ? Help("Messages/Confirmations/Move Files/None Selected Question/Singular Part3 as help/item in "
                           "the Thumbstrip to")
                    : Help("Messages/Confirmations/Move Files/None Selected Question/Plural Part3 as help/items in the "
                           "Thumbstrip to")) +
               u" " + d;
    // The singular and plural forms are separate catalogue entries, as a translation cannot be
    // trusted to add a single letter. The number itself appears for a selection but not when the
    // whole strip is offered.
    case kCopy:
        if (!all)
            return Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy Confirmation/Part1 as help/Are you "
                        "sure you want to copy the") +
                   u" " + count + u" " +
                   (one ? Help(
                              "A Reorganization of CVAP/Organize Files Pane/Popups/Copy Confirmation/Singular Part2 as "
                              "help/selected item")
                        : Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy Confirmation/Plural Part2 as "
                               "help/selected items")) +
                   u" " +
                   Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy Confirmation/Part3 as help/in the "
                        "Thumbstrip to") +
                   u" " + d;
        return Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part1 as help/No items where "
                    "selected in the Thumbstrip.") +
               u" " +
               Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part2 as help/Would you like "
                    "to copy") +
               u" " +
               (one ? Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Singular Part3 as "
                           "help/the item")
                    : Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Plural Part3 as "
                           "help/all the items")) +
               u" " +
               Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part4 as help/in the "
                    "Thumbstrip to") +
               u" " + d;
    case kAutoOrganize:
        if (!all)
            return Help("A Reorganization of CVAP/Organize Files Pane/Popups/Move Confirmation/Part1 as help/Are you "
                        "sure you want to move the") +
                   u" " + count + u" " +
                   (one ? Help(
                              "A Reorganization of CVAP/Organize Files Pane/Popups/Move Confirmation/Singular Part2 as "
                              "help/selected item")
                        : Help("A Reorganization of CVAP/Organize Files Pane/Popups/Move Confirmation/Plural Part3 as "
                               "help/selected items")) +
                   u" " +
                   Help("A Reorganization of CVAP/Organize Files Pane/Popups/Move Confirmation/Part4 as help/in the "
                        "Thumbstrip to") +
                   u" " + d;
        return Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part1 as help/No items where "
                    "selected in the Thumbstrip.") +
               u" " +
               Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part2 as help/Would you like "
                    "to move") +
               u" " +
               (one ? Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part3 as "
                           "help/Singular/the item")
                    : Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part4 as "
                           "help/Plural/all the items")) +
               u" " +
               Help("A Reorganization of CVAP/Organize Files Pane/Popups/Copy All Instead/Part5 as help/in the "
                    "Thumbstrip to") +
               u" " + d;
    // Delete and backup join literal English text instead of looking up catalogue pieces. Three
    // selected files give "delete the 3 selected items"; an unselected strip of one gives "delete
    // the 1 item", and of three "delete all the 3 items".
    case kDelete:
        if (!all)
            return u"Are you sure you want to delete the " + count + u" selected item" + (one ? u"" : u"s") +
                   u" in the Thumbstrip?";
        return u"No items where selected in the Thumbstrip.  Would you like to delete " +
               std::u16string(one ? u"the" : u"all the") + u" " + count + u" item" + (one ? u"" : u"s") +
               u" in the Thumbstrip?";
    case kBackup:
        if (!all)
            return u"Are you sure you want to backup the " + count + u" selected item" + (one ? u"" : u"s") +
                   u" in the Thumbstrip to " + d + u"?";
        return u"No items where selected in the Thumbstrip.  Would you like to backup " +
               std::u16string(one ? u"the" : u"all the") + u" " + count + u" item" + (one ? u"" : u"s") +
               u" in the Thumbstrip to " + d + u"?";
    default:
        return {};
    }
}

// One file copied or moved to the target. A taken name goes to the collision dialog, whose answers are
// carried out: rename takes a free name, overwrite replaces the target through a temporary file, retry tries
// again; the "all" answers hold for the run's later conflicts. Only stop and abort end the run.
CFileSystemView::Placed CFileSystemView::PlaceFile(bool move, const std::u16string &source, std::u16string target,
                                                   int32_t image, bool &ignoreErrors, int &conflictAnswer) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    // Survives from one turn of the loop to the next: it is set by an overwrite answer, and a
    // plain retry (8) then repeats the overwrite instead of falling back to the careful first
    // attempt.
    bool replace = false;
    for (;;) {
        // Each way of placing the file ends in one Win32 code, 0 for success. MoveImageFile's
        // results are brought into that form: -3 becomes ERROR_PATH_NOT_FOUND and others are
        // negated, so -5 becomes error 5.
        DWORD error = 0;
        // There are four ways: a copy, which leaves the catalogue alone; a catalogued move; a
        // catalogued move over an existing target; and a plain move for a file without an image
        // number, which may cross volumes because of MOVEFILE_COPY_ALLOWED.
        if (!move) {
            // The first attempt refuses an existing target, so that a collision shows up as an
            // error and the user is asked before anything is overwritten.
            if (!CopyFileExW(source.c_str(), target.c_str(), nullptr, nullptr, nullptr,
                             replace ? 0 : COPY_FILE_FAIL_IF_EXISTS))
                error = GetLastError();
        } else if (image > 0 && !replace) {
            // A catalogued file moves with its record, so the catalogue finds it at its new path.
            if (const int moved = MoveImageFile(doc, static_cast<uint32_t>(image), target, TRUE); moved != 0)
                error = moved == -3 ? ERROR_PATH_NOT_FOUND : static_cast<DWORD>(-moved);
        } else if (image > 0) {
            // Beside the target first, then over it, then the catalogue learns the final name.
            std::u16string beside = target + u".cvmove";
            // The temporary name sits in the target's own folder, so the replacing step that
            // follows is a rename within one folder. The name is made unique so that it does not
            // hit a file already there.
            MakeUniqueFileName(beside, 0);
            // The first call, with TRUE, takes the file along with its record. The last one passes
            // FALSE because MoveFileExW has by then put the file at the target and just the record
            // has to follow.
            if (const int moved = MoveImageFile(doc, static_cast<uint32_t>(image), beside, TRUE); moved != 0)
                error = moved == -3 ? ERROR_PATH_NOT_FOUND : static_cast<DWORD>(-moved);
            else if (!MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
                error = GetLastError();
            else
                MoveImageFile(doc, static_cast<uint32_t>(image), target, FALSE);
        } else if (!MoveFileExW(source.c_str(), target.c_str(),
                                MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
            error = GetLastError();
        }
        if (error == 0)
            return Placed::kDone;
        // Comes before the collision handling, so once the user has chosen to skip all errors a
        // taken name is skipped too, even if an earlier answer for all conflicts is stored.
        if (ignoreErrors)
            return Placed::kSkipped;
        // Whatever holds the name (a file or a folder) makes it taken.
        std::error_code ec;
        // After an overwrite attempt the mere existence of the target no longer counts as a
        // collision. Otherwise a stored 7 would keep answering a failure such as access denied,
        // and the loop would spin without asking anyone.
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (!replace && fs::exists(fs::symlink_status(fs::path(U8(target)), ec)));
        // A stored answer serves collisions alone; other errors still go to the dialog. A
        // collision is reported as ERROR_FILE_EXISTS whatever code the failed call gave.
        const int answer = taken && conflictAnswer != 0
                               ? conflictAnswer
                               : ReportImportError(target.c_str(), taken ? ERROR_FILE_EXISTS : error, nullptr);
        // 1 skips this file and later errors, 2 skips this file, 4 renames, 6 overwrites, 8 tries
        // again. 5 and 7 are the "all" forms of 4 and 6: they store themselves in conflictAnswer
        // and fall through. Other codes stop the run.
        switch (answer) {
        case 1:
            ignoreErrors = true;
            return Placed::kSkipped;
        case 2:
            return Placed::kSkipped;
        case 5:
            conflictAnswer = 5;
            [[fallthrough]];
        case 4:
            // Needed when the user picks rename after an overwrite has failed: the new name must
            // again be placed without replacing anything.
            replace = false;
            // Changes `target` itself, so the next turn uses the new name. The extension's length
            // is passed along; for "/p/img.jpg" it is 4.
            MakeUniqueFileName(target, TailLength(target));
            continue;
        case 7:
            conflictAnswer = 7;
            [[fallthrough]];
        case 6:
            replace = true;
            continue;
        case 8:
            continue;
        default:
            return Placed::kStop;
        }
    }
}

// Moves one file to the place or places the document's naming digest gives it below `destination`.
// False ends the run in OrganizeItems; true lets it go on to the next item, even if this one was
// skipped.
bool CFileSystemView::AutoOrganizeItem(CThumbItemData *item, const std::u16string &destination, bool &ignoreErrors,
                                       int &conflictAnswer) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    const std::u16string &source = item->m_path;
    // The image is looked up by its path here, not taken from the item. A file unknown to the
    // catalogue gives 0, and `made` then becomes -1, the same as a scheme that yields nothing.
    const uint32_t image = CvDbE_SpecifyImageFilenameU(source.c_str(), u'/', 0);
    SchemeNames names;
    const int made = image ? MakeSchemeFileNames(static_cast<int32_t>(image), &doc->m_NamingDigest, &names) : -1;
    // Turns a dialog code into "go on" or "stop": 1 and 2 go on, and 1 also silences later errors
    // through the caller's ignoreErrors. Other codes stop.
    const auto answerGoesOn = [&](int answer) {
        if (answer == 1)
            ignoreErrors = true;
        return answer == 1 || answer == 2;
    };
    if (made != 0 || names.count == 0) {
        if (ignoreErrors)
            return false;
        return answerGoesOn(ReportImportError(source.c_str(), 0, cvtext::Help(kNoAutoFilename).c_str()));
    }
    bool moved = false;
    for (int32_t i = 0; i < names.count; ++i) {
        // The scheme's parts are cleaned where they are built; the target must still lie below the folder.
        const std::u16string target = TargetUnder(destination, names.names[i] ? names.names[i] : "");
        if (target.empty()) {
            if (ignoreErrors)
                continue;
            if (!answerGoesOn(ReportImportError(source.c_str(), 0, cvtext::Help(kNoAutoFilename).c_str())))
                return false;
            continue;
        }
        // Checked before MakeFolder, so that a target that cannot be used leaves no empty folders
        // behind.
        if (TooLong(target)) {
            if (ignoreErrors)
                continue;
            if (!answerGoesOn(ReportImportError(
                    target.c_str(), 0,
                    cvtext::Help(
                        "Messages/Panes/Import/Errors/Destination Too Long/Text as Help/Destination filename too long")
                        .c_str())))
                return false;
            continue;
        }
        const std::u16string folder = target.substr(0, target.find_last_of(u'/'));
        // A folder that cannot be made ends the whole run and is not offered as a skip, unlike an
        // unusable name.
        if (!MakeFolder(folder)) {
            ReportFolderFailure(folder);
            return false;
        }
        // The image number is above 0 here, so PlaceFile moves through the catalogue record and
        // does not read `source`. That matters from the second name on, when an earlier move has
        // already taken the file away from that path.
        const Placed placed =
            PlaceFile(true, source, target, static_cast<int32_t>(image), ignoreErrors, conflictAnswer);
        if (placed == Placed::kStop)
            return false;
        moved = moved || placed == Placed::kDone;
    }
    // Done once, after the last name: `source` refers to the item's own path and is needed
    // throughout the loop. One successful placement is enough to take the item off the strip.
    if (moved)
        RemoveFromStrip(item);
    return true;
}

// Runs one action over the selected items, or over the whole strip when none is selected. 0 makes
// the button's handler show its failure text. 1 means the run was carried through, stopped by an
// answer in a file dialog, or cancelled at the question, so skipped files do not count as failure.
int CFileSystemView::OrganizeItems(int action) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_pThumbsList)
        return 0;
    std::u16string destination;
    m_folderTree.GetSelectedPath(destination);

    std::vector<CThumbItemData *> items;
    bool all = false;
    // With 0 the strip gives its selection, with 1 all of its items; `all` remembers which, since
    // the question is worded differently.
    doc->m_pThumbsList->CollectItems(items, 0);
    if (items.empty()) {
        doc->m_pThumbsList->CollectItems(items, 1);
        all = true;
    }
    if (items.empty()) {
        ShowMessage(cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/None Selected/Text as Help/No "
                                 "items in the thumbstrip to perform the action on."),
                    kIncorrectInputTitle);
        return 0;
    }
    // A delete is the one action that needs no folder chosen in the tree.
    if (action != kDelete && destination.empty()) {
        ShowMessage(cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Errors/No Destination/Text as "
                                 "Help/Please select a folder from the destination folder window"),
                    kIncorrectInputTitle);
        return 0;
    }
    const int count = static_cast<int>(items.size());
    CConfirmChangesDlg question(this);
    question.m_bHideCheckBox = TRUE;
    question.m_strTitle =
        cvtext::Label("A Reorganization of CVAP/Organize Files Pane/Popups/Confirmation/Title/Confirm Action");
    question.m_strQuestion = ActionQuestion(action, count, all, destination);

    // These actions take files away from their present paths, so the preload queue and the picture
    // view's slots are cleared before any file is touched. Copy and backup leave the sources where
    // they are and skip this.
    if (action == kMove || action == kDelete || action == kAutoOrganize) {
        doc->ClearPreloadQueue();
        if (doc->m_pPictureView)
            doc->m_pPictureView->ResetSlots(TRUE);
        DrawTapInterface(nullptr, 1, 0, doc, 0, 1, 0, nullptr);
    }
    // Auto Organize works with the built-in scheme, so its digest replaces the one on the
    // document. AutoOrganizeItem reads it there, as does UpdateDestinationPreview after the run.
    if (action == kAutoOrganize) {
        if (!MakeFolder(destination)) {
            ReportFolderFailure(destination);
            return 0;
        }
        char user[66] = {};
        CvMarkup_GetUsernameI(&doc->m_AdditionalUserNames, 0, user, sizeof user);
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(20);
        // The old digest must be released before the same structure is filled again, or its
        // contents would be lost without being freed.
        doc->ReleaseNamingDigest();
        doc->m_nNamingDigestHandle =
            CvDb_DigestFileNamingSpec(kBuiltInScheme, &doc->m_NamingDigest, user, attractor ? attractor->keyword : 0);
    }

    // The question and the error dialogs run the message loop, so the buttons stay off from here
    // to the end of the run. A click could otherwise start a second action while `items` is still
    // being worked through.
    EnableActionButtons(FALSE);
    if (question.DoModal() != IDOK) {
        EnableActionButtons(TRUE);
        return 1;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_progress.SetRange32(0, count);
    // Every return from here on must go through finish. Qt stacks override cursors, so a missed
    // restore would leave the wait cursor showing, and the buttons would stay disabled.
    const auto finish = [&](int result) {
        QGuiApplication::restoreOverrideCursor();
        EnableActionButtons(TRUE);
        ResetProgress();
        return result;
    };

    // Both answers live for the whole run and are passed by reference, so a choice "for all" made
    // on one file holds for the files after it and is forgotten at the next run.
    bool ignoreErrors = false;
    int conflictAnswer = 0;
    for (int i = 0; i < count; ++i) {
        CThumbItemData *item = items[static_cast<std::size_t>(i)];
        if (!item)
            continue;
        const std::u16string source = item->m_path;
        bool goOn = true;
        if (action == kDelete) {
            // 1 takes the item off the strip. 2 reports the last error and ends the run with 0.
            // Any other result leaves the item in place and the loop goes on.
            const int deleted = ShellDeleteFile(source.c_str(), FALSE);
            if (deleted == 1) {
                RemoveFromStrip(item);
            } else if (deleted == 2) {
                ReportLastError((cvtext::Help("Messages/Popups/File Delete/Part1 as help/The deletion of file") + u" " +
                                 source + u" ")
                                    .c_str());
                LayoutControls();
                return finish(0);
            }
        } else if (action == kCopy || action == kBackup || action == kMove) {
            // Repeated for each file, so a folder that disappears while a dialog is open is made
            // again before the next file needs it.
            if (!MakeFolder(destination)) {
                ReportFolderFailure(destination);
                return finish(0);
            }
            // Files land directly in the destination under their own names, so two items called
            // "img.jpg" from different folders collide and PlaceFile asks. A move passes the image
            // number to keep the catalogue in step; a copy passes 0.
            const Placed placed = PlaceFile(action == kMove, source, destination + u"/" + item->m_name,
                                            action == kMove ? item->m_imageId : 0, ignoreErrors, conflictAnswer);
            if (placed == Placed::kDone && action == kMove)
                RemoveFromStrip(item);
            // A skipped file does not end the run. Just kStop does, and the files already placed
            // stay where they are.
            goOn = placed != Placed::kStop;
        } else if (action == kAutoOrganize) {
            goOn = AutoOrganizeItem(item, destination, ignoreErrors, conflictAnswer);
        } else {
            ShowMessage(cvtext::Help("Messages/Panes/Import/Errors/Unsupported Action/Text as Help/Unsupported action"),
                        kErrorNoticeTitle);
        }
        // Counts items dealt with, not items that succeeded: a skipped file advances the bar too,
        // so it reaches `count` at the end of a full run.
        m_progress.SetPos(i + 1);
        if (!goOn)
            break;
    }

    // Offers to add a destination the library does not know yet. It is also reached after the user
    // stopped the run, since files may already have been placed there. Declining changes nothing
    // about them.
    if ((action == kCopy || action == kMove) && doc->m_pFolderView &&
        !doc->m_pFolderView->FindFolderRecord(destination)) {
        CConfirmChangesDlg add(this);
        add.m_bHideCheckBox = TRUE;
        add.m_strTitle =
            cvtext::Label("A Reorganization of CVAP/Organize Files Pane/Confirm Add To Library/Title/Add to Library");
        add.m_strQuestion = destination + u" " +
                            cvtext::Help("A Reorganization of CVAP/Organize Files Pane/Confirm Add To Library/Question "
                                         "as help/will be added to the Corvane Library");
        if (add.DoModal() == IDOK)
            OnAddToLibrary();
    }
    doc->m_pThumbsList->UpdateLayout(FALSE, FALSE);
    return finish(1);
}

namespace {

// `key` is a catalogue key. The handlers below call this when OrganizeItems gives 0, so it can
// follow a more specific message already shown there.
void ReportActionFailure(CFileSystemView &view, const char *key) {
    MessageBoxW(view.GetSafeHwnd(), cvtext::Help(key).c_str(), cvtext::Label(kErrorNoticeTitle).c_str(), MB_OK);
}

} // namespace

// The handlers differ in the action and the failure text alone; checks, question and progress are
// all in OrganizeItems. A cancelled question gives 1 and so shows no failure.
void CFileSystemView::OnMoveFiles() {
    if (!OrganizeItems(kMove))
        ReportActionFailure(*this, "A Reorganization of CVAP/Organize Files Pane/Errors/Could Not Move/Failed to move "
                                   "the selected thumbstrip items to the destination.");
}

void CFileSystemView::OnCopyFiles() {
    if (!OrganizeItems(kCopy))
        ReportActionFailure(*this,
                            "A Reorganization of CVAP/Organize Files Pane/Errors/Copy Failed/Text as Help/Failed "
                            "to copy the thumbstrip items to the destination folder");
}

void CFileSystemView::OnDeleteFiles() {
    if (!OrganizeItems(kDelete))
        ReportActionFailure(*this, "A Reorganization of CVAP/Organize Files Pane/Errors/Could Not Delete/Failed to "
                                   "delete the selected thumbstrip items.");
}

void CFileSystemView::OnBackupFiles() {
    if (!OrganizeItems(kBackup))
        ReportActionFailure(*this, "A Reorganization of CVAP/Organize Files Pane/Errors/Could Not Backup/Failed to "
                                   "backup the selected thumbstrip items.");
}

void CFileSystemView::OnAutoOrganize() {
    // The slots are reset here before OrganizeItems has checked for items and a destination, so
    // this happens even when the action then ends early.
    if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    if (!OrganizeItems(kAutoOrganize))
        ReportActionFailure(*this, "A Reorganization of CVAP/Organize Files Pane/Errors/Auto Organize Failure/Text as "
                                   "Help/Failed to autoorganise the files");
}
