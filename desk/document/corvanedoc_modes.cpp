// CCorvaneDoc: the per-mode look of the main window (tool bar masks, command-bar profiles, thumbnail
// scales) and the arrangement commands.
#include "document/corvanedoc.h"

#include "document/work_modes.h"
#include "pictures/picture_view.h"
#include "res/resources.h"
#include "shell/main_frame.h"
#include "shell/pane_arrangement_file.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/messages.h"
#include "cvstore/tree_presentation.h"

#include <QToolBar>

namespace {

// The bits of a tool bar mask, by tool bar resource.
struct MaskBit {
    int bit;
    UINT bar;
};

const MaskBit kMaskBits[] = {
    {0x1, IDR_MODES_TOOLBAR},        {0x2, IDR_ENJOY_TOOLBAR},  {0x4, IDR_FILTER_TOOLBAR},
    {0x8, IDR_EXTERNAL_APP_TOOLBAR}, {0x20, IDR_MEDIA_TOOLBAR}, {0x40, IDR_NAVIGATION_TOOLBAR},
};

constexpr char16_t kArrangementFilter[] = u"Corvane Pane Arrangement(*.cvpa)|*.cvpa|All files (*.*)|*.*|";
constexpr int kArrangementFolderAttractor = 8;

CMainFrame *MainFrameOf(CFrameWnd *frame) {
    return dynamic_cast<CMainFrame *>(frame);
}

} // namespace

BEGIN_MESSAGE_MAP(CCorvaneDoc, CDocument)
ON_COMMAND(1684, OnAddFolderToLibrary)
ON_COMMAND(33449, OnLoadPaneArrangement)
ON_COMMAND(33049, OnSavePaneArrangement)
ON_COMMAND_RANGE(33202, 33208, SetWorkMode)
ON_COMMAND(33006, OnRestoreModeDefault)
ON_COMMAND(1676, OnFilesFromRemovableMedia)
// Media kinds and the outside editor.
ON_COMMAND(33089, OnShowPhotoFiles)
ON_COMMAND(33090, OnShowMusicFiles)
ON_COMMAND(33260, OnShowVideoFiles)
ON_COMMAND(33118, OnLaunchApplication)
ON_COMMAND(33120, OnRefreshThumbStrip)
END_MESSAGE_MAP()

int *CCorvaneDoc::ModeToolbarMask(int mode) {
    switch (mode) {
    case kModeSearch:
        return &m_nSearchModeToolbarMask;
    case kModeSelectiveTag:
        return &m_nTagModeToolbarMask;
    case kModeBatchTag:
        return &m_nBatchTagModeToolbarMask;
    case kModeSingleTag:
        return &m_nSingleTagModeToolbarMask;
    case kModeOrganize:
        return &m_nOrganizeModeToolbarMask;
    case kModeImport:
        return &m_nImportModeToolbarMask;
    case kModeMigrateTags:
        return &m_nMigratetagsModeToolbarMask;
    case kModeManageTags:
        return &m_nTagManagementModeToolbarMask;
    case kModeCustom:
        return &m_nCustomModeToolbarMask;
    case kModeKardle:
        return &m_nKardleModeToolbarMask;
    default:
        return nullptr;
    }
}

const int *CCorvaneDoc::ModeThumbnailScale(int mode) const {
    switch (mode) {
    case kModeImport:
        return &m_nImportModeThumbNailScaleFactor;
    case kModeKardle:
        return &m_nKardleModeThumbNailScaleFactor;
    case kModeSearch:
        return &m_nSearchModeThumbNailScaleFactor;
    case kModeBatchTag:
        return &m_nBatchTagModeThumbNailScaleFactor;
    case kModeCustom:
        return &m_nCustomModeThumbNailScaleFactor;
    case kModeSelectiveTag:
    case kModeSingleTag:
    case kModeOrganize:
    case kModeMigrateTags:
    case kModeManageTags:
        // One slot for all the tagging modes.
        return &m_nTagModeThumbNailScaleFactor;
    default:
        return nullptr;
    }
}

int *CCorvaneDoc::ModeThumbnailScale(int mode) {
    return const_cast<int *>(static_cast<const CCorvaneDoc *>(this)->ModeThumbnailScale(mode));
}

void CCorvaneDoc::RestoreModeToolbars() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    // Migrate Tags keeps the bars of the mode it was entered from.
    const int *mask = m_nWorkMode == kModeMigrateTags ? nullptr : ModeToolbarMask(m_nWorkMode);
    if (!frame || !mask)
        return;
    for (const MaskBit &b : kMaskBits)
        frame->ShowToolBar(b.bar, (*mask & b.bit) ? TRUE : FALSE);
}

void CCorvaneDoc::SaveModeCommandBars() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    int *mask = ModeToolbarMask(m_nWorkMode);
    if (!frame || !mask)
        return;
    int visible = 0;
    for (const MaskBit &b : kMaskBits)
        if (CXTPToolBar *bar = frame->FindToolBar(b.bar); bar && bar->GetToolBar() && !bar->GetToolBar()->isHidden())
            visible |= b.bit;
    *mask = visible;
    if (CXTPCommandBars *bars = frame->GetCommandBars())
        bars->SaveCommandBars(ModeProfileName(m_nWorkMode, m_nGuiSkillLevel).c_str());
}

void CCorvaneDoc::StoreModeThumbnailScale() {
    if (int *slot = ModeThumbnailScale(m_nWorkMode))
        *slot = m_nThumbScale;
}

int CCorvaneDoc::GetModeThumbnailScale() const {
    const int *slot = ModeThumbnailScale(m_nWorkMode);
    return slot ? *slot : m_nThumbScale;
}

std::u16string CCorvaneDoc::AskPaneArrangementPath(BOOL bOpen) {
    const char *title = bOpen ? "Messages/Dialogs/File/Open Pane Arrangement/Titles/Open a pane arrangement file"
                              : "Messages/Dialogs/File/Save Pane Arrangement/Titles/Save a pane arrangement file";
    CFileDialog dialog(bOpen, u"cvpa", nullptr, bOpen ? 0 : OFN_OVERWRITEPROMPT, kArrangementFilter, m_pMainFrame);
    if (bOpen && m_AttractorPaths[kArrangementFolderAttractor])
        dialog.m_initialDir = m_AttractorPaths[kArrangementFolderAttractor];
    dialog.m_title = CvDb_GetCVAP(CV_MSG_LABEL, title);
    return dialog.DoModal() == IDOK ? dialog.GetPathName() : std::u16string();
}

void CCorvaneDoc::OnLoadPaneArrangement() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    const std::u16string path = AskPaneArrangementPath(TRUE);
    if (!path.empty()) {
        const std::optional<std::string> layout = ReadPaneArrangement(cvplat::Utf16ToUtf8(path));
        if (layout && frame->LoadPaneLayout(*layout)) {
            m_nPrevWorkMode = m_nWorkMode;
            m_nWorkMode = kModeCustom;
            m_strLastCustomLayout = path;
        }
    }
    if (m_pPictureView)
        m_pPictureView->m_bRelayout = 1;
}

void CCorvaneDoc::OnSavePaneArrangement() {
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (!frame)
        return;
    const std::u16string path = AskPaneArrangementPath(FALSE);
    if (path.empty())
        return;
    if (frame->WriteLayoutFile(path, TRUE))
        m_strLastCustomLayout = path;
}

void CCorvaneDoc::SetWorkMode(UINT nID) {
    int target = -1;
    for (int mode = 0; mode <= kModeKardle; ++mode)
        if (const WorkMode *entry = FindWorkMode(mode); entry && entry->applyCommand == nID)
            target = mode;
    CMainFrame *frame = MainFrameOf(m_pMainFrame);
    if (target < 0 || !frame)
        return;
    m_nPrevWorkMode = m_nWorkMode;
    m_nWorkMode = target;
    SaveModeCommandBars();
    StoreModeThumbnailScale();
    if (CvDb_WasActiveTreeChanged() && !m_strActiveTreePath.empty())
        SaveActiveTree(m_strActiveTreePath.c_str());
    frame->SavePaneArrangement(TRUE);
}

void CCorvaneDoc::OnRestoreModeDefault() {
    if (CMainFrame *frame = MainFrameOf(m_pMainFrame))
        frame->LoadModeLayout(-1);
}

void CCorvaneDoc::OnFilesFromRemovableMedia() {
    SetFrameMode(kModeImport, 1);
}
