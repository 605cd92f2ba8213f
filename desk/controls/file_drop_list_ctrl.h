// Lists that take files and folders dropped on them, give each cell a tip with its text, and (the hidden
// scroll-bar list) can keep chosen scroll bars from showing. The thumbstrip is built on them.
#pragma once

#include "controls/list_ctrl_ex.h"
#include "cvplatformgui/popups.h"

#include <filesystem>
#include <string>
#include <vector>

class CFileDropListCtrl;

// Drop flags.
constexpr DWORD FL_ACCEPT_FILES = 0x01;
constexpr DWORD FL_ACCEPT_FOLDERS = 0x02;
constexpr DWORD FL_ALLOW_DUPLICATES = 0x04;
constexpr DWORD FL_FILTER_EXTENSION = 0x10;
constexpr DWORD FL_USE_CALLBACK = 0x20;
// Path kinds handed to the drop callback.
constexpr DWORD FL_FOLDER = 64;
constexpr DWORD FL_FILE = 128;

using DropFilesCallback = void (*)(CFileDropListCtrl *pList, std::u16string &path, DWORD &kind);

class CFileDropListCtrl : public CListCtrlEx {
public:
    // Set by the owner after construction.
    DWORD m_dwDropFlags = FL_ACCEPT_FILES | FL_ACCEPT_FOLDERS;
    // "*" followed by an extension, compared without regard to case.
    std::u16string m_strFilter;
    DropFilesCallback m_pfnDropCallback = nullptr;

    // The target of a symbolic link, or empty when the path is none (or cannot be read).
    static std::u16string ResolveShortcutTarget(const std::u16string &path);
    // Whether the drop flags and the filter accept the path; its kind (FL_FOLDER, FL_FILE) when they do.
    BOOL ValidatePath(const std::u16string &path, DWORD &kind) const;
    // Lists the path as a new first item unless it is listed already (and duplicates are not allowed).
    virtual int InsertPathItem(const std::u16string &path);
    // Takes dropped paths in order, as a drop on the list does.
    virtual void OnDropFiles(const std::vector<std::filesystem::path> &files);

    // Cell tips: each cell is a tool whose identifier encodes row and column (0 is no tool).
    static UINT_PTR CellToolId(int row, int column) {
        return static_cast<UINT_PTR>(row) * 1024 + (static_cast<UINT_PTR>(column) & 1023) + 1;
    }
    // The cell under a point (viewport coordinates): its row (or -1), column and rectangle.
    int CellRectFromPoint(POINT point, RECT *cellRect, int *column) const;
    INT_PTR OnToolHitTest(POINT point, TOOLINFOW *pTI) const;
    // TTN_NEEDTEXTW for a cell tool: points the answer at the cell's text.
    BOOL OnToolTipText(UINT id, NMHDR *pNMHDR, LRESULT *pResult);

    DECLARE_MESSAGE_MAP()

protected:
    QWidget *CreateHostWidget(QWidget *parent) override;

private:
    std::u16string m_strToolText;
};

class CListCtrlHiddenSB : public CFileDropListCtrl {
public:
    // Action 2 arms the hiding of the bars: 0 horizontal, 1 vertical, 3 both, anything else none.
    void HideScrollBars(int nAction, int nBars = 3);

private:
    void ApplyHiding();
    BOOL m_bHideArmed = FALSE;
    int m_nBars = 3;
};
