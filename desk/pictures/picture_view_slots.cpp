// The Preview pane's seven slots and the read-ahead that fills them: the next strip file is opened, its
// compartments extracted, its picture decoded and its metadata tree built on a worker thread, so that
// moving to it shows it at once.
#include "pictures/picture_view.h"

#include "controls/xbutton_xp.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/files.h"
#include "cvplatform/retry.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/node_record.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_utilities.h"
#include "cvstore/xml_reader.h"
#include "document/catalogue_text.h"
#include "metadata/file_compartments.h"
#include "metadata/meta_data_view.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view_internal.h"
#include "pictures/preload_thread.h"
#include "pictures/thumbs_list_ctrl.h"
#include "pictures/thumbs_list_ctrl_internal.h"
#include "shell/cv_utils.h"
#include "tagging/tabview.h"
#include "tagging/tag_bag_view.h"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <thread>

void ClearBelowRoot(CTreeCtrl *tree) {
    if (HTREEITEM root = tree ? tree->GetRootItem() : nullptr)
        CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
}

CMetadataTreeCtrl *PaneTreeOf(CCorvaneDoc *doc, int slot) {
    return doc && doc->m_pMetadataTreeView ? doc->m_pMetadataTreeView->GetTree(CPictureView::kFirstPaneTree + slot)
                                           : nullptr;
}

CMetadataTreeCtrl *ReadAheadTreeOf(CCorvaneDoc *doc, int slot) {
    return doc && doc->m_pPreLoadThread ? doc->m_pPreLoadThread->GetTree(CPictureView::kFirstReadAheadTree + slot)
                                        : nullptr;
}

namespace {

// Whether the file can be written, tested without creating or changing anything: a file that is gone,
// read-only or held by another of our programs is not read ahead.
bool CanWriteFile(const std::u16string &path) {
    return cvplat::FileGateIsFree(std::filesystem::path(cvplat::Utf16ToUtf8(path)), O_WRONLY);
}

bool SamePathIgnoringCase(const std::u16string &a, const std::u16string &b) {
    return cvplat::Utf8ToUtf16(QString::fromStdU16String(a).toLower().toStdString()) ==
           cvplat::Utf8ToUtf16(QString::fromStdU16String(b).toLower().toStdString());
}

// One open of the slot's file: none while a writer of ours holds it (the last error then says so).
CvTagIoHandle *OpenOnce(const std::u16string &path) {
    if (!cvplat::FileGateIsFree(std::filesystem::path(cvplat::Utf16ToUtf8(path)), O_RDONLY))
        return nullptr;
    return CvTagIoOpenByFilenameW(path.c_str(), u"a", u"r", 1);
}

// Opens the slot's file as the read-ahead does: the opener's own tries, then up to three more a second
// apart while another program holds it, then one last attempt.
CvTagIoHandle *OpenSlotFile(const std::u16string &path) {
    CvTagIoHandle *handle = OpenOnce(path);
    if (!handle && GetLastError() == ERROR_SHARING_VIOLATION) {
        for (int attempt = 0; attempt < 3 && !handle; ++attempt) {
            handle = OpenOnce(path);
            if (!handle)
                cvplat::CurrentRetryClock().Pause(std::chrono::milliseconds(1000));
        }
    }
    if (!handle)
        handle = OpenOnce(path);
    return handle;
}

// Loads one queued slot (the read-ahead thread holds nothing when called).
void LoadSlot(CCorvaneDoc *doc, CPictureCtrl *slot) {
    CSingleLock hold(&slot->slotMutex, TRUE);
    // Queued twice: the slot already holds its file, which may be the one the pane shows.
    if (slot->loaded || slot->path.empty())
        return;
    const int k = slot->slotNumber;
    CMetadataTreeCtrl *tree = ReadAheadTreeOf(doc, k);
    slot->width = 0;
    slot->height = 0;
    CvTagIoHandle *handle = OpenSlotFile(slot->path);
    if (!handle) {
        if (tree) {
            CSingleLock treeHold(&tree->m_treeMutex, TRUE);
            CvStoreLockHold store;
            ClearBelowRoot(tree);
        }
        slot->loadState = 3;
        slot->waiter = 0;
        slot->loadedEvent.Set();
        return;
    }
    slot->loadState = 2;
    std::uint32_t present = 0x40000000;
    ExtractFileCompartments(doc, slot->compartments.data(), handle, nullptr, slot->path.c_str(), slot->width,
                            slot->height, 0, &present, doc->m_nExtractionOptions);
    slot->modified = 0;
    slot->rotated = 0;
    slot->picturePath.clear();
    CvTagIoClose(handle, nullptr, 0, nullptr);

    bool failedPicture = false;
    if (slot->fileType == CPictureView::kPictureKind) {
        // Only the held picture: the slot's window is the GUI thread's, which lays it out when shown.
        slot->fitToWindow = 1;
        // The read-ahead tells a failure in its own words.
        failedPicture =
            !slot->picture.LoadPicture(slot->path, doc->m_pPictureView && doc->m_pPictureView->m_actualSize, FALSE);
        slot->width = slot->picture.m_sourceSize.cx;
        slot->height = slot->picture.m_sourceSize.cy;
        slot->eraseAll = 1;
    }
    ExtractFileCompartments(doc, slot->compartments.data(), nullptr, nullptr, slot->path.c_str(), slot->width,
                            slot->height, 2, &present, doc->m_nExtractionOptions);

    const int treeSlot = CPictureView::kFirstReadAheadTree + k;
    if (tree) {
        CSingleLock treeHold(&tree->m_treeMutex, TRUE);
        // The tree's items and the node records' bookkeeping of them change together, and the GUI thread
        // reads and writes the same records between its store calls: the store lock covers the whole build.
        CvStoreLockHold store;
        ClearBelowRoot(tree);
        doc->m_TreeChangeCounts[static_cast<std::size_t>(treeSlot)] = 0;
        doc->m_TreeTagLists[static_cast<std::size_t>(treeSlot)].count = 0;
        if (CPictureView *view = doc->m_pPictureView)
            view->BuildSlotTree(tree, k, nullptr, FALSE, slot->path, 0, 0, doc->m_nLocalTimeZone.load());
        const std::uint32_t image = CvDbE_SpecifyImageFilenameU(slot->path.c_str(), u'/', 0);
        doc->RefreshFileMetadataTree(tree, static_cast<int>(image));
    }
    if (slot->fileType == CPictureView::kMusicKind && doc->m_pPictureView)
        doc->m_pPictureView->MakeMusicPicture(k, doc, 1);
    slot->loaded = 1;
    if (slot->waiter) {
        slot->waiter = 0;
        slot->loadedEvent.Set();
    }
    const std::u16string path = slot->path;
    hold.Unlock();
    // Told once the slot is free: the GUI thread may be waiting for it.
    // The read-ahead loads a file into several slots as the user moves along: a failure is told once.
    if (failedPicture && FirstTimeTold(path)) {
        const std::u16string text =
            cvtext::Help("Messages/Panes/Internal System/Errors/Failed to Preload/Text as Help/Failed to preload "
                         "the file") +
            u": " + path;
        const std::u16string title =
            cvtext::Help("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error");
        ShowMessageBoxThreaded(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    }
}

// The file's keyword tags of the kinds the TAP draws as tabs and buttons, each once: what the TagSet
// shows for the file. Parameters, their values and the camera, statistics and sound fields are no tabs or
// buttons and stay out.
void CollectTreeTags(CTreeCtrl &tree, HTREEITEM item, CV_KWLIST_STRUCT_T &tags) {
    for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        const auto data = static_cast<LPARAM>(tree.GetItemData(child));
        const auto *node = IsNodeRecord(data) ? reinterpret_cast<const perTreenode *>(data) : nullptr;
        if (node && node->keyword && CvIsTabOrButtonKind(node->node_type) &&
            CvMarkup_ModifyKwList(&tags, node->keyword, 0, CV_KW_FIND, "catl") < 0)
            CvMarkup_ModifyKwList(&tags, node->keyword, 0, CV_KW_APPEND, "catl");
        CollectTreeTags(tree, child, tags);
    }
}

} // namespace

int ImagePreloadThread(CCorvaneDoc *doc) {
    cvplat::SetCurrentThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
    cvplat::Event *events[] = {&doc->m_QueueEventRa, &doc->m_TerminateEventRa};
    for (;;) {
        CPictureCtrl *slot = nullptr;
        while (!(slot = doc->PopPreloadJob()))
            if (cvplat::WaitAny(events, 30000) == WAIT_OBJECT_0 + 1)
                return 0;
        if (doc->m_TerminateEventRa.Wait(0) == WAIT_OBJECT_0) {
            doc->EndPreloadJob();
            return 0;
        }
        LoadSlot(doc, slot);
        doc->EndPreloadJob();
    }
}

void CPictureView::NextPreloadSlot(int &slot) {
    int wraps = 0;
    for (;;) {
        for (int tried = 0; tried < kSlotCount; ++tried) {
            slot = slot + 1;
            if (slot >= kSlotCount) {
                slot = 0;
                // The first wrap goes on at once; later ones wait for the writer to release a slot.
                if (wraps++ > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            if (m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0)
                return;
        }
    }
}

int CPictureView::FreeSlotFrom(int start, int skip) {
    for (int tried = 0, k = start; tried < kSlotCount; ++tried, k = (k + 1) % kSlotCount) {
        if (k == skip)
            continue;
        CMutex &mutex = m_slots[static_cast<std::size_t>(k)].slotMutex;
        if (mutex.try_lock()) {
            mutex.unlock();
            return k;
        }
    }
    return start;
}

void CPictureView::ReadAheadFile(int offset) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    CThumbsListCtrl *list = doc ? doc->m_pThumbsList : nullptr;
    if (!list)
        return;
    int target = m_focusSlot + offset;
    if (target >= kSlotCount)
        target -= kSlotCount;
    const int index = m_focusIndex + offset;
    if (index >= list->GetFileCount()) {
        m_slots[static_cast<std::size_t>(target)].ClearAndHide();
        return;
    }
    CThumbItemData *item = list->GetThumbItem(index);
    if (!item)
        return;
    for (const CPictureCtrl &slot : m_slots)
        if (slot.stripIndex == index && SamePathIgnoringCase(slot.path, item->m_path))
            return;
    // A slot that nobody works on, else the target slot all the same.
    const int chosen = FreeSlotFrom(target, m_focusSlot);
    if (item->m_imageId >= 0 && (CvDb_GetIntransit(static_cast<std::uint32_t>(item->m_imageId)) & 1))
        return;
    if (!CanWriteFile(item->m_path))
        return;
    CPictureCtrl &slot = m_slots[static_cast<std::size_t>(chosen)];
    CSingleLock hold(&slot.slotMutex, TRUE);
    if (slot.loaded)
        slot.Clear(TRUE);
    slot.path = item->m_path;
    slot.stripIndex = index;
    slot.imageId = item->m_imageId;
    slot.fileType = item->m_fileType;
    doc->PushPreloadJob(&slot);
}

DWORD CPictureView::WaitForLoad(cvplat::Event &event, DWORD timeoutMs) {
    return m_waitForLoad ? m_waitForLoad(event, timeoutMs) : event.Wait(timeoutMs);
}

void CPictureView::LoadIntoFocusSlot(const std::u16string &path, int imageId) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !doc->m_pPreLoadThread)
        return;
    CPictureCtrl &slot = FocusSlotState();
    {
        CSingleLock hold(&slot.slotMutex, TRUE);
        slot.Clear(TRUE);
        slot.path = path;
        slot.stripIndex = m_focusIndex;
        slot.imageId = imageId;
        SetFocusFile(path);
        slot.waiter = 1;
        doc->m_pPreLoadThread->SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL);
        doc->PushPreloadJob(&slot);
        doc->m_QueueEventRa.Set();
    }
    {
        CWaitCursor wait;
        // A lost wake-up costs one step: the read-ahead is woken again after each.
        for (int step = 0; step < 3; ++step) {
            if (WaitForLoad(slot.loadedEvent, 3000) == WAIT_OBJECT_0)
                break;
            doc->m_QueueEventRa.Set();
        }
    }
    slot.RecalcLayout();
    if (CTabView *tap = doc->m_pTabView)
        tap->SelectFirstTab();
    doc->m_pPreLoadThread->SetThreadPriority(THREAD_PRIORITY_LOWEST);
}

CPictureCtrl *CPictureView::WaitForSlot(int index) {
    for (CPictureCtrl &slot : m_slots) {
        if (slot.stripIndex != index)
            continue;
        {
            CSingleLock hold(&slot.slotMutex, TRUE);
            if (slot.loaded)
                return &slot;
            slot.waiter = 1;
        }
        WaitForLoad(slot.loadedEvent, INFINITE);
        return &slot;
    }
    return nullptr;
}

void CPictureView::ClearSlot(int k) {
    if (k < 0 || k >= kSlotCount)
        return;
    CPictureCtrl &slot = m_slots[static_cast<std::size_t>(k)];
    CSingleLock hold(&slot.slotMutex, TRUE);
    slot.ClearAndHide();
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (k == m_focusSlot && m_focusIndex != -1 && doc) {
        if (CTabView *tap = doc->m_pTabView) {
            tap->ResetTapState();
            tap->HideAllButtons();
        }
        if (CTagBagView *bag = doc->m_pTagBagView)
            bag->HideButtons(0, -1);
    }
    if (CMetadataTreeCtrl *tree = PaneTreeOf(doc, k)) {
        ClearBelowRoot(tree);
        CvMarkup_FreeKwAllocList(&tree->m_regionList);
    }
}

BOOL CPictureView::ResetSlots(BOOL includeFocus) {
    const BOOL hadFocus = m_focusIndex != -1;
    CCorvaneDoc *doc = GetCorvaneDoc();
    CTabView *tap = doc ? doc->m_pTabView : nullptr;
    if (tap) {
        tap->ResetTapState();
        if (hadFocus)
            tap->ClearTabs();
    }
    for (int k = 0; k < kSlotCount; ++k)
        if (includeFocus || k != m_focusSlot)
            ClearSlot(k);
    if (doc && doc->m_pMetaDataView)
        doc->m_pMetaDataView->RefreshChart();
    if (m_focusSlot < 0 || includeFocus) {
        SetFocusSlot(0);
        if (m_slots[0].GetSafeHwnd())
            m_slots[0].ShowWindow(SW_SHOW);
    }
    m_focusIndex = -1;
    return hadFocus;
}

void CPictureView::MarkFocusModified() {
    // The panes call this through the document, also before this pane's window is made.
    CMetadataTreeCtrl *tree = PaneTreeOf(GetCorvaneDoc() ? GetCorvaneDoc() : GetCurrentDocument(), m_focusSlot);
    if (tree && tree->GetRootItem() && m_focusIndex >= 0)
        FocusSlotState().modified = 1;
}

BOOL CPictureView::PasteTags(const std::string &ownXml) {
    CCorvaneDoc *doc = GetCorvaneDoc() ? GetCorvaneDoc() : GetCurrentDocument();
    CMetadataTreeCtrl *tree = PaneTreeOf(doc, m_focusSlot);
    if (!doc || !tree || !tree->GetRootItem() || m_focusIndex < 0 || ownXml.empty())
        return FALSE;
    // The copied text as the file's own compartment, read into the tree beside what it holds.
    std::array<char *, 8> texts{};
    std::string own = ownXml;
    texts[CV_COMPARTMENT_CVMD] = own.data();
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    const CvDocLanguageEntry &language = doc->m_Languages[LANG_UI];
    CV_ERROR_STRUCT_T errors{};
    tree->BuildCompartmentTree(tree->GetRootItem(), texts.data(), &errors, 1, nullptr, 1, language.text.c_str(),
                               language.utf8, doc->m_nCompatibilityImportOptions, doc->m_nCompatibilityExportOptions,
                               attractorEntry, &doc->m_AdditionalUserNames, nullptr, nullptr, nullptr, 0, 0, 1, 0, 0,
                               doc->m_nLocalTimeZone.load());
    CvDbu_FreeErrorList(&errors);
    FocusSlotState().modified = 1;
    return TRUE;
}

int CPictureView::GetFocusFileType() const {
    return m_focusSlot < 0 ? 0 : m_slots[static_cast<std::size_t>(m_focusSlot)].fileType;
}

void CPictureView::BuildSlotTree(CMetadataTreeCtrl *tree, int slot, char *const *texts, BOOL keep,
                                 const std::u16string &path, int word1, int word2, int zoneIndex) {
    CCorvaneDoc *doc = GetCorvaneDoc() ? GetCorvaneDoc() : GetCurrentDocument();
    if (!tree || !doc || slot < 0 || slot >= kSlotCount)
        return;
    CPictureCtrl &state = m_slots[static_cast<std::size_t>(slot)];
    char now[64] = {};
    const int offset = zoneIndex - 24;
    CvMarkup_GetTimeString(now, sizeof now, 0, offset / 2, (offset % 2) * 30);
    HTREEITEM root = nullptr;
    if (!keep) {
        while (HTREEITEM old = tree->GetRootItem())
            CvDbu_ClearSubTree(tree, old, 2, 0, 1, nullptr, nullptr);
        root = InsertRootItem(tree, thumbstrip::NameOf(path).c_str());
        CvMarkup_FreeKwAllocList(&tree->m_regionList);
    } else {
        root = tree->GetRootItem();
    }
    char *const *used = keep && texts ? texts : state.compartments.data();
    const int treeSlot = tree->m_treeSlot;
    std::int32_t &counter = doc->m_TreeChangeCounts[static_cast<std::size_t>(treeSlot)];
    CV_KWLIST_STRUCT_T &tags = doc->m_TreeTagLists[static_cast<std::size_t>(treeSlot)];
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    const std::intptr_t attractorEntry = attractor ? static_cast<std::intptr_t>(attractor->keyword) : 0;
    tags.count = 0;
    CV_ERROR_STRUCT_T errors{};
    if (state.imageId >= 0) {
        std::int32_t status = 0;
        const std::uint64_t shown = CvDbE_AccessThumbstripDate(static_cast<std::uint32_t>(state.imageId));
        CvDbE_ParseXMLToDb(used, 0, static_cast<std::uint32_t>(state.imageId), path.c_str(), &errors, attractorEntry,
                           doc->m_nCompatibilityImportOptions, doc->m_nCompatibilityExportOptions,
                           &doc->m_AdditionalUserNames, 0, &status, doc->m_nParseOptions, 0,
                           static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(shown >> 32),
                           CV_READ_MEDIA_FILE);
        // The file's dates may have changed with its texts: its episode follows them, as after a scan.
        CvDbE_GetEpisodeDate(static_cast<std::uint32_t>(state.imageId), 0, 0, 0, 1);
    }
    ShowErrorListThreaded(&errors);
    counter = 0;
    tags.count = 0;
    char *name = doc->GetFocusMusicSignature();
    tree->BuildCompartmentTree(root, used, &errors, keep ? 7 : 0, &counter, 1, doc->m_Languages[LANG_UI].text.c_str(),
                               doc->m_Languages[LANG_UI].utf8, doc->m_nCompatibilityImportOptions,
                               doc->m_nCompatibilityExportOptions, attractorEntry, &doc->m_AdditionalUserNames, nullptr,
                               nullptr, name, 0, 0, 0, word1, word2, zoneIndex);
    CvMarkupFree(name);
    if (root)
        CollectTreeTags(*tree, root, tags);
    if (!keep)
        CvDbT_RestoreExpansion(tree, root, 0);
    if (root)
        tree->Expand(root, TVE_EXPAND);
    ShowErrorListThreaded(&errors);
}

void CPictureView::ForgetFileInSlots(const std::u16string &path) {
    for (int k = 0; k < kSlotCount; ++k)
        if (k != m_focusSlot && m_slots[static_cast<std::size_t>(k)].path == path)
            ClearSlot(k);
}

void CPictureView::WriteFocusMetadataXml(char **texts) {
    CMetadataTreeCtrl *tree = PaneTreeOf(GetCorvaneDoc(), m_focusSlot);
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!tree || !texts || !doc || !tree->GetRootItem())
        return;
    PruneMetadataTree(tree, nullptr, 0, 0);
    PruneMetadataTree(tree, nullptr, 1, 0);
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
    CvDb_CreateXMLFromMetadata(nullptr, tree->GetRootItem(), tree, texts, 0, 0, 0, 0,
                               attractor ? attractor->keyword : 0, doc->m_Languages[LANG_UI].text.c_str(), "seq3",
                               nullptr, 0xFF, 0, 0, doc->m_Languages[LANG_UI].utf8, 0, 0);
}
