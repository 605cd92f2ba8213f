// The folder tree's window: shows a CShellTree with its icons, bold library folders and check boxes,
// lets attractor items be dragged onto another folder, hands typed characters to the document's
// type-ahead and passes the wheel to the wheel-aware control under the mouse.
#pragma once

#include "cvplatformgui/controls.h"
#include "cvplatformgui/shell_icons.h"
#include "library/shell_tree.h"

#include <filesystem>
#include <memory>

class CCorvaneDoc;

class CShellTreeView : public CTreeCtrlView {
public:
    // The control number under which the tree tells the document that the mouse is over it.
    static constexpr int kMouseOverId = 1078;

    explicit CShellTreeView(CShellTree &tree);
    ~CShellTreeView() override;

    CShellTree &ShellTree() const { return m_shellTree; }
    // Fills the tree with the icons of the folder (the install folder's "filesystem"). When none of
    // them loads, the configuration error is shown and the tree goes on with stand-in icons.
    BOOL FillRoot(const std::filesystem::path &iconFolder);

    CCorvaneDoc *m_pDoc = nullptr;

    DECLARE_MESSAGE_MAP()

protected:
    void BeginDrag(NMHDR *hdr, LRESULT *result);
    void OnMouseMove(UINT nFlags, POINT point);
    void OnLButtonUp(UINT nFlags, POINT point);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, POINT pt);
    UINT OnGetDlgCode();

private:
    void EndDrag();

    CShellTree &m_shellTree;
    cvgui::ShellImageList m_images;
    BOOL m_bDragging = FALSE;
    std::unique_ptr<CImageList> m_dragImage;
    HTREEITEM m_dragged = nullptr;
    HTREEITEM m_dropTarget = nullptr;
};
