// Shared by the extended list's files: the Qt side of the list (delegate, event filters, header).
#pragma once

class CListCtrlEx;
class QTableView;

namespace cvdesk {

// Gives the view the list's painting, its mouse, key and wheel handling and its header's notices.
void ListExAttach(CListCtrlEx *list, QTableView *view);
// Installs the list's cell painting (list_ctrl_ex_draw.cpp).
void ListExPaint(CListCtrlEx *list, QTableView *view);

// Marks the header changes that the list makes itself.
class HeaderSync {
public:
    explicit HeaderSync(bool &flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~HeaderSync() { flag_ = was_; }
    HeaderSync(const HeaderSync &) = delete;
    HeaderSync &operator=(const HeaderSync &) = delete;

private:
    bool &flag_;
    bool was_;
};

} // namespace cvdesk
