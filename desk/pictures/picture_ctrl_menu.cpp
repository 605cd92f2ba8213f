// CPictureCtrl's context menu: the music picture's inert calibration items, the file commands, and on a
// subregion its deletion, with or without handing its tags to the whole picture.
#include "pictures/picture_ctrl.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/whack_state.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_ctrl.h"
#include "pictures/picture_view.h"
#include "pictures/thumbs_list_ctrl.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct MenuItem {
    UINT id;
    const char *key; // below "Messages/Menus/"; null for a separator
};

constexpr UINT kDeleteRegion = 173;
constexpr UINT kDeleteRegionKeepTags = 174;
constexpr UINT kActualSize = 123;
constexpr UINT kLockItem = 32846;
constexpr UINT kUnlockItem = 32848;
constexpr UINT kPasteTags = 32844;
// The file type of a music picture.
constexpr int kMusicFile = 2;

constexpr MenuItem kMusicItems[] = {{199, "M2g/Calibrate"},    {201, "M2g/Calibrate2"},
                                    {196, "M2g/Start Loop"},   {197, "M2g/End of loop"},
                                    {198, "M2g/Stop Looping"}, {200, "M2g/Abandon Calibration"}};
constexpr MenuItem kCopyItems[] = {{32842, "All/Copy Tags"},
                                   {32941, "All/Copy Metadata to Clipboard"},
                                   {188, "All/Copy Selected Files to Clipboard"},
                                   {kPasteTags, "All/Paste Tags"}};
constexpr MenuItem kRegionItems[] = {
    {0, nullptr},
    {kDeleteRegion, "All/Delete the SubRegion and all associated tags"},
    {kDeleteRegionKeepTags, "All/Delete the SubRegion and apply the tags to the entire photo"},
    {0, nullptr},
    {175, "All/Find all files with the same tags"}};
constexpr MenuItem kFileItems[] = {{0, nullptr},
                                   {kLockItem, "All/Lock Item in Thumbstrip"},
                                   {kUnlockItem, "All/Unlock Item in Thumbstrip"},
                                   {0, nullptr},
                                   {32795, "All/Delete from Thumbstrip"},
                                   {32889, "All/Delete from Disk"},
                                   {32872, "All/Locate on Disk"},
                                   {0, nullptr}};

// The menu's commands that the thumbstrip carries out, and whether they take the focus file as the clicked
// item (the others work on the strip's selection).
struct StripCommand {
    UINT id;
    bool onFocusFile;
};
// The ids have to match those in kCopyItems and kFileItems. OnStripCommand ignores an id that
// isn't listed here, so a new strip command needs a row in both places.
constexpr StripCommand kStripCommands[] = {{32842, true},       {32941, true},     {188, false},
                                           {kPasteTags, false}, {kLockItem, true}, {kUnlockItem, true},
                                           {32795, false},      {32889, false},    {32872, true}};

// For a separator the id and the flags are ignored.
void Append(CMenu &menu, const MenuItem &item, UINT flags = MF_STRING) {
    if (!item.key) {
        menu.AppendMenu(MF_SEPARATOR);
        return;
    }
    const std::u16string text = cvtext::Label((std::string("Messages/Menus/") + item.key).c_str());
    menu.AppendMenu(flags, item.id, text.c_str());
}

} // namespace

// Fills the menu only when exactly one file is selected in the strip. Otherwise it is left empty,
// which OnRButtonDown takes as a sign to show nothing.
void CPictureCtrl::BuildContextMenu(CMenu &menu, BOOL onRegion) {
    CThumbsListCtrl *strip = document ? document->m_pThumbsList : nullptr;
    if (!strip || strip->GetSelectedCount() != 1)
        return;
    if (fileType == kMusicFile) {
        for (const MenuItem &item : kMusicItems)
            Append(menu, item);
    }
    // Paste Tags offers itself once tags were copied.
    for (const MenuItem &item : kCopyItems)
        Append(menu, item, item.id == kPasteTags && !document->m_bTagsCopied ? MF_STRING | MF_GRAYED : MF_STRING);
    if (onRegion) {
        for (const MenuItem &item : kRegionItems)
            Append(menu, item);
    }
    // Lock offers itself while a selected item is unlocked, Unlock while one is locked.
    std::vector<CThumbItemData *> selected;
    strip->CollectItems(selected, 0);
    // Both flags can be read independently of the count: one unlocked item leaves Lock live and
    // Unlock grey, and an empty list would grey both.
    bool anyLocked = false, anyUnlocked = false;
    for (const CThumbItemData *item : selected) {
        (CThumbsListCtrl::IsImageLocked(item->m_imageId) ? anyLocked : anyUnlocked) = true;
    }
    for (const MenuItem &item : kFileItems) {
        const bool greyed = (item.id == kLockItem && !anyUnlocked) || (item.id == kUnlockItem && !anyLocked);
        Append(menu, item, greyed ? MF_STRING | MF_GRAYED : MF_STRING);
    }
    CPictureView *view = document->m_pPictureView;
    // The wording names the mode the command switches to, not the present one. Without a view it
    // reads Actual Size.
    Append(menu, {kActualSize, view && view->m_actualSize ? "All/Scale to Window" : "All/Actual Size"});
}

// Looks the id up in the table and passes the command to the thumbstrip, which does the work.
void CPictureCtrl::OnStripCommand(UINT id) {
    CThumbsListCtrl *strip = document ? document->m_pThumbsList : nullptr;
    if (!strip || !strip->GetSafeHwnd())
        return;
    for (const StripCommand &command : kStripCommands) {
        if (command.id != id)
            continue;
        // The focus file has to become the clicked item before the command is sent, because
        // SendMessage runs the handler at once. Without a picture view the command still goes out,
        // just without this step.
        if (command.onFocusFile && document->m_pPictureView)
            strip->TakeFocusAsClicked(document->m_pPictureView->m_focusIndex);
        strip->SendMessage(WM_COMMAND, id);
        return;
    }
}

void CPictureCtrl::OnRButtonDown(UINT, POINT point) {
    // Selecting before the menu is built makes the subregion items apply to the region under the
    // pointer. FALSE keeps the press from starting a drag. A press that hits no region leaves an
    // earlier selection alone, so those items can still appear for it.
    if (document && document->subregionMode)
        SelectSubregion(&point, FALSE, -1);
    menuPoint = point;
    const CMetadataTreeCtrl *tree = GetSlotTree();
    // A local menu is enough, since TrackPopupMenu returns only after the menu has closed.
    CMenu menu;
    menu.CreatePopupMenu();
    BuildContextMenu(menu, tree && tree->m_selectedRegion >= 0);
    if (menu.GetMenuItemCount() == 0)
        return;
    // TrackPopupMenu wants screen coordinates, while the press and menuPoint are in client ones.
    POINT screen = point;
    ClientToScreen(&screen);
    menu.TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

// Works on the selected region, not on one passed in, and does nothing when the index is out of
// the list's range. The index is copied first, so the selection can be cleared before the tree is
// touched.
void CPictureCtrl::DeleteSelectedRegion(BOOL keepTags) {
    CMetadataTreeCtrl *tree = GetSlotTree();
    const int region = tree ? tree->m_selectedRegion : -1;
    if (region < 0 || region >= tree->m_regionList.count)
        return;
    tree->m_selectedRegion = -1;
    auto item = reinterpret_cast<HTREEITEM>(tree->m_regionList.values[static_cast<std::size_t>(region)]);
    // This must come before CvDbT_ChangeToRed, because the tags are read from the region's item as
    // it stands.
    if (item && keepTags && document)
        ApplyRegionTagsToPicture(*tree, item);
    if (item) {
        CThumbsListCtrl *strip = document ? document->m_pThumbsList : nullptr;
        // The last argument is the number of files selected in the strip, or 1 when there is no
        // strip.
        CvDbT_ChangeToRed(tree, &item, 0, 0, 0, strip ? strip->GetSelectedCount() : 1);
    }
    // An empty rectangle takes the tracker out of play: OnSetCursor and OnLButtonDown both skip it
    // when it has no area, so no handles remain of the deleted region.
    if (document)
        document->subregionTracker.m_rect = RECT{0, 0, 0, 0};
    RefreshChartRegions();
    if (GetSafeHwnd())
        Invalidate(TRUE);
}

// Copies the tags by a round trip: the item is written out as XML texts, which are then read in
// under the root item. The caller must have checked document, which is used here without a test.
void CPictureCtrl::ApplyRegionTagsToPicture(CMetadataTreeCtrl &tree, HTREEITEM item) {
    // The region's metadata as the file would carry it, then read again at the root: its tags become
    // tags of the whole picture.
    std::array<char *, 8> texts{};
    // Without an attractor list the entry is 0, and the same value goes to both the export and the
    // import.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    // One language entry serves both calls, so the texts are read back in the language they were
    // written in.
    const CvDocLanguageEntry &language = document->m_Languages[LANG_UI];
    CvDb_CreateXMLFromMetadata(nullptr, item, &tree, texts.data(), 0, 0, 0, document->m_nCompatibilityExportOptions,
                               static_cast<std::uint32_t>(attractorEntry), language.text.c_str(), "rgnx", nullptr, 0xFF,
                               0, document->m_nCompatibilityImportOptions, language.utf8,
                               document->m_nCompatibilityExportOptions, 0);
    // The signature belongs to this method and is freed once the tree is built, not before, as the
    // build takes the pointer.
    char *signature = document->GetFocusMusicSignature();
    CV_ERROR_STRUCT_T errors{};
    tree.BuildCompartmentTree(tree.GetRootItem(), texts.data(), &errors, 1, nullptr, 1, language.text.c_str(),
                              language.utf8, document->m_nCompatibilityImportOptions,
                              document->m_nCompatibilityExportOptions, attractorEntry, &document->m_AdditionalUserNames,
                              nullptr, nullptr, signature, 0, 0, 0, 0, 1, document->m_nLocalTimeZone.load());
    CvMarkupFree(signature);
    // The array starts out all null, so slots the export left unused are skipped. The texts need
    // CvMarkup_xml_free, the signature CvMarkupFree.
    for (char *&text : texts)
        if (text)
            CvMarkup_xml_free(text);
    // Errors from the import are only released here; none are reported to the user.
    CvDbu_FreeErrorList(&errors);
    RedrawTap();
}

void CPictureCtrl::OnDeleteRegion() {
    DeleteSelectedRegion(FALSE);
}

void CPictureCtrl::OnDeleteRegionKeepTags() {
    DeleteSelectedRegion(TRUE);
}

void CPictureCtrl::OnToggleActualSize() {
    // The view makes the switch itself. Its m_actualSize then decides the menu's wording and
    // whether a left press captures the mouse.
    if (CPictureView *view = document ? document->m_pPictureView : nullptr)
        view->OnViewActualSize();
}
