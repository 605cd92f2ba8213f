// The Library pane's view, as far as the main frame uses it so far; its commands only record that they
// ran.
#pragma once

#include "cvplatform/messages.h"
#include "cvplatform/utf.h"
#include "library/shell_tree.h"
#include "vocabweb/help_form_view.h"

#include <memory>
#include <string>

class CFolderView : public CHelpFormView {
public:
    CFolderView() : CHelpFormView(134, "CFolderView", &CCorvaneDoc::m_pFolderView, kPlaceholderView) {}
    // Deselects every folder of the library list (with their tree items when asked).
    virtual void ClearSelection(BOOL) {}
    // Clears the episode tree's selection and its remembered item.
    virtual void ResetTreeSelection() {}
    // The folder selected in the library list or the file-system tree; empty when none.
    virtual std::u16string GetSelectedFolder() const { return {}; }
    // Writes the library folders' file counts again.
    virtual void RefreshFileCounts() { Record("RefreshFileCounts"); }
    // Enters the folder into the catalogue as a library folder and shows it in the library trees.
    virtual void AddFolder(const std::u16string &path, int, int, int, int) {
        Record(("AddFolder " + cvplat::Utf16ToUtf8(path)).c_str());
    }

    // The pane's file-system folder tree, once the pane shows one.
    CShellTree *m_pFolderTree = nullptr;

    // Asks the pane behind hWnd, from any thread, to add the folder to the library (code 1) or to remove
    // it (code 2); the pane takes the posted copy of the path.
    static BOOL PostSelectFolder(HWND hWnd, const std::u16string &path, int nCode) {
        return cvplat::PostPayload(hWnd, kSelectFolder, std::make_unique<std::u16string>(path), nCode);
    }
    // Until the pane is built it records what it was asked: "SelectFolder <code> <path>".
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kSelectFolder)
            return CHelpFormView::WindowProc(message, wParam, lParam);
        if (auto path = cvplat::TakePayload<std::u16string>(wParam))
            Record(("SelectFolder " + std::to_string(lParam) + " " + cvplat::Utf16ToUtf8(*path)).c_str());
        return 0;
    }
    static constexpr UINT kSelectFolder = WM_APP + 0x1E;

    CV_RECORDED_COMMAND(OnAddFolder)
    CV_RECORDED_COMMAND(OnShowFolderList)
    CV_RECORDED_COMMAND(OnOrganizeIntoSessions)
    CV_RECORDED_COMMAND(OnShowFileSystemTree)
    CV_RECORDED_COMMAND(OnRefreshEpisodes)
};
