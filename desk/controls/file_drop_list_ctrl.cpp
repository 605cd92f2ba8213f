// Dropped files and folders, cell tips, and hidden scroll bars. Drops stay lists of paths end to end; a
// symbolic link stands for its target, as a shortcut does.
#include "controls/file_drop_list_ctrl.h"

#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"

#include <QDropEvent>
#include <QHelpEvent>
#include <QMimeData>
#include <QTableView>

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Paths enter std::filesystem as UTF-8 bytes and leave through FromPath the same way; change the
// two together, or names outside ASCII stop surviving the round trip.
fs::path ToPath(const std::u16string &path) {
    return fs::path(cvplat::Utf16ToUtf8(path));
}

std::u16string FromPath(const fs::path &path) {
    return cvplat::Utf8ToUtf16(path.string());
}

std::u16string Lower(const std::u16string &text) {
    return QString::fromStdU16String(text).toLower().toStdU16String();
}

// Takes the drops and the tip requests that reach the list's viewport.
class CvDropInput : public QObject {
public:
    // The filter belongs to the table view, not to the list, so it watches the list's lifetime
    // context through a QPointer.
    CvDropInput(CFileDropListCtrl *list, QObject *parent)
        : QObject(parent), list_(list), alive_(list->GetLifetimeContext()) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Once the context is gone list_ may dangle; false hands the event on to the view
        // untouched.
        if (!alive_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves
            // both cases.
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData() && drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // The list takes the files itself, and the true below keeps the view from handling the
            // same drop again.
            list_->OnDropFiles(cvgui::ClipboardPort::FilesFromData(drop->mimeData()));
            drop->acceptProposedAction();
            return true;
        }
        case QEvent::ToolTip: {
            auto *help = static_cast<QHelpEvent *>(event);
            TOOLINFOW info;
            // The filter sits on the viewport, so the event's position is already in the viewport
            // coordinates that the hit test expects.
            const INT_PTR id = list_->OnToolHitTest(POINT{help->pos().x(), help->pos().y()}, &info);
            // No cell under the mouse: the request is used up without a tip.
            if (id <= 0)
                return true;
            NMTTDISPINFOW text;
            text.hdr = NMHDR{list_->GetSafeHwnd(), static_cast<UINT_PTR>(id), TTN_NEEDTEXTW};
            LRESULT result = 0;
            if (list_->OnToolTipText(0, &text.hdr, &result) && text.lpszText && *text.lpszText)
                cvgui::ShowTipText(help->globalPos(), text.lpszText, 400, static_cast<QWidget *>(watched),
                                   QRect(info.rect.left, info.rect.top, info.rect.right - info.rect.left,
                                         info.rect.bottom - info.rect.top));
            return true;
        }
        default:
            return false;
        }
    }

private:
    CFileDropListCtrl *list_;
    QPointer<QObject> alive_;
};

} // namespace

BEGIN_MESSAGE_MAP(CFileDropListCtrl, CListCtrlEx)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, OnToolTipText)
END_MESSAGE_MAP()

QWidget *CFileDropListCtrl::CreateHostWidget(QWidget *parent) {
    QWidget *host = CListCtrlEx::CreateHostWidget(parent);
    if (auto *view = qobject_cast<QTableView *>(host)) {
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        // The view is the filter's parent and deletes it.
        view->viewport()->installEventFilter(new CvDropInput(this, view));
    }
    return host;
}

// Follows one link only. An empty result means "use the path as it is", which is how OnDropFiles
// reads it.
std::u16string CFileDropListCtrl::ResolveShortcutTarget(const std::u16string &path) {
    if (path.empty())
        return {};
    std::error_code ec;
    const fs::path link = ToPath(path);
    // symlink_status looks at the link itself; status would follow it and never report a link.
    if (!fs::is_symlink(fs::symlink_status(link, ec)) || ec)
        return {};
    fs::path target = fs::read_symlink(link, ec);
    if (ec)
        return {};
    // A relative target counts from the link's own folder: /a/b/link pointing to ../c.jpg becomes
    // /a/b/../c.jpg and, normalised, /a/c.jpg.
    if (target.is_relative())
        target = link.parent_path() / target;
    return FromPath(target.lexically_normal());
}

// Judges what the path finally leads to, since status follows links. A missing path is refused,
// and kind is written only on success.
BOOL CFileDropListCtrl::ValidatePath(const std::u16string &path, DWORD &kind) const {
    std::error_code ec;
    const fs::path p = ToPath(path);
    const fs::file_status status = fs::status(p, ec);
    if (ec)
        return FALSE;
    // Folders are decided here, so the extension filter never applies to them.
    if (fs::is_directory(status)) {
        if (!(m_dwDropFlags & FL_ACCEPT_FOLDERS))
            return FALSE;
        kind = FL_FOLDER;
        return TRUE;
    }
    if (!fs::is_regular_file(status) || !(m_dwDropFlags & FL_ACCEPT_FILES))
        return FALSE;
    // The extension comes with its dot, so photo.JPG gives "*.JPG" and matches a filter of
    // "*.jpg"; a name without an extension gives just "*".
    if ((m_dwDropFlags & FL_FILTER_EXTENSION) && Lower(u"*" + FromPath(p.extension())) != Lower(m_strFilter))
        return FALSE;
    kind = FL_FILE;
    return TRUE;
}

// Returns the new item's index, or -1 for a path refused as a duplicate. The search starts at -1
// to cover the whole list.
int CFileDropListCtrl::InsertPathItem(const std::u16string &path) {
    if (!(m_dwDropFlags & FL_ALLOW_DUPLICATES)) {
        LVFINDINFOW find;
        find.flags = LVFI_STRING;
        find.psz = path.c_str();
        if (FindItem(&find, -1) >= 0)
            return -1;
    }
    return InsertItem(0, path.c_str());
}

void CFileDropListCtrl::OnDropFiles(const std::vector<fs::path> &files) {
    for (const fs::path &file : files) {
        std::u16string path = FromPath(file);
        // The target replaces the link before validation, so the flags, the filter and the
        // duplicate check all work on the real file. A refused path is skipped and the rest still
        // go through.
        const std::u16string target = ResolveShortcutTarget(path);
        if (!target.empty())
            path = target;
        DWORD kind = 0;
        if (!ValidatePath(path, kind))
            continue;
        // With FL_USE_CALLBACK no row is added here: that is left to the callback, and without one
        // the path is passed over.
        if (m_dwDropFlags & FL_USE_CALLBACK) {
            if (m_pfnDropCallback)
                m_pfnDropCallback(this, path, kind);
        } else {
            InsertPathItem(path);
        }
    }
}

int CFileDropListCtrl::CellRectFromPoint(POINT point, RECT *cellRect, int *column) const {
    QTableView *view = GetTableView();
    if (!view)
        return -1;
    const QModelIndex index = view->indexAt(QPoint(point.x, point.y));
    if (!index.isValid())
        return -1;
    QRect rect = view->visualRect(index);
    // A column that runs past the viewport is cut at its last visible pixel, which keeps the tip's
    // area on screen.
    rect.setRight(std::min(rect.right(), view->viewport()->width() - 1));
    // QRect's right and bottom are the last pixels inside, RECT's are one past them: a cell at x =
    // 10, 50 wide, has right() 59 and gets 60.
    if (cellRect)
        *cellRect = RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    if (column)
        *column = index.column();
    return index.row();
}

INT_PTR CFileDropListCtrl::OnToolHitTest(POINT point, TOOLINFOW *pTI) const {
    RECT rect;
    int column = 0;
    const int row = CellRectFromPoint(point, &rect, &column);
    if (row < 0)
        return -1;
    // Row 2, column 3 gives 2 * 1024 + 3 + 1 = 2052; the added 1 keeps the first cell from getting
    // 0.
    const UINT_PTR id = CellToolId(row, column);
    if (pTI) {
        pTI->hwnd = GetSafeHwnd();
        pTI->uId = id;
        // The callback marker stands in for a text, which is asked for later through
        // TTN_NEEDTEXTW.
        pTI->lpszText = const_cast<LPWSTR>(LPSTR_TEXTCALLBACKW);
        pTI->rect = rect;
    }
    return static_cast<INT_PTR>(id);
}

BOOL CFileDropListCtrl::OnToolTipText(UINT, NMHDR *pNMHDR, LRESULT *pResult) {
    const UINT_PTR id = pNMHDR->idFrom;
    if (id == 0 || pNMHDR->code != TTN_NEEDTEXTW)
        return FALSE;
    // Undoes CellToolId: 2052 - 1 = 2051, which is row 2 and column 3. Both places must keep the
    // same 1024.
    const int row = static_cast<int>((id - 1) / 1024);
    const int column = static_cast<int>((id - 1) % 1024);
    // The answer points at the list's own copy, so a long path is not cut to the fixed buffer.
    m_strToolText = GetItemText(row, column);
    // The pointer holds until the next request rewrites m_strToolText, so the receiver must use or
    // copy the text before then.
    reinterpret_cast<NMTTDISPINFOW *>(pNMHDR)->lpszText = m_strToolText.data();
    if (pResult)
        *pResult = 0;
    return TRUE;
}

// Other actions leave the present state alone.
void CListCtrlHiddenSB::HideScrollBars(int nAction, int nBars) {
    if (nAction != 2)
        return;
    m_bHideArmed = TRUE;
    m_nBars = nBars;
    ApplyHiding();
}

void CListCtrlHiddenSB::ApplyHiding() {
    QTableView *view = GetTableView();
    if (!view || !m_bHideArmed)
        return;
    // Both policies are set each time, so asking for 1 after 3 lets the horizontal bar show again
    // when needed.
    const bool horizontal = m_nBars == 0 || m_nBars == 3;
    const bool vertical = m_nBars == 1 || m_nBars == 3;
    view->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}
