// The report list window: a QTableView over the core list, with the list's notifications to its owner
// (display information, custom drawing, header and column clicks, label edits) and its check boxes.
#include "list_rows_model.h"

#include "cvplatformgui/list_owner_data.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTableView>

#include <array>
#include <cstdlib>
#include <functional>

namespace {

// CLR_DEFAULT means "no colour chosen" and must be tested for before this call, as the delegate's
// paint does; converted here it would come out as a real colour.
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// QRect's right() and bottom() name the last pixel inside, while a RECT's edges lie one past it. A
// cell at x 5 that is 10 wide has right() 14 and gets a RECT from 5 to 15.
RECT ToRect(const QRect &r) {
    return RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

} // namespace

// The table: check boxes are pressed without touching the selection, editors open only through
// EditLabel, and each paint starts with the owner's CDDS_PREPAINT.
class CvListTable : public QTableView {
public:
    CvListTable(CListCtrlView *owner, QWidget *parent)
        : QTableView(parent), owner_(owner), alive_(owner->GetLifetimeContext()) {}

    // Builds the style option from the view's own settings plus the cell's place. The check
    // indicator is switched on for every cell, whether it has a box or not, so callers that lay
    // out text or icons must clear it where there is none.
    QStyleOptionViewItem OptionFor(const QModelIndex &index) const {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = visualRect(index);
        option.index = index;
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        return option;
    }

    // QTableView keeps sizeHintForColumn protected; this opens it to the list's SetColumnWidth.
    int ContentWidth(int column) const { return sizeHintForColumn(column); }

    // Asks the style where it would draw the box, so that hit tests match the picture. It does not
    // ask whether the cell has a box: callers test LVS_EX_CHECKBOXES and column 0 themselves.
    QRect CheckRect(const QModelIndex &index) const {
        const QStyleOptionViewItem option = OptionFor(index);
        return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    }

protected:
    bool viewportEvent(QEvent *event) override {
        // Without a living owner this is a plain table, and owner_ must not be touched.
        if (!Owned())
            return QTableView::viewportEvent(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            const QModelIndex index = indexAt(me->position().toPoint());
            if (me->button() == Qt::LeftButton && index.isValid() && index.column() == 0 &&
                (owner_->GetExtendedStyle() & LVS_EX_CHECKBOXES) &&
                CheckRect(index).contains(me->position().toPoint())) {
                // Consuming the press here is what keeps the selection as it was. A double click
                // comes in as press, release, double click, release, so it toggles twice and each
                // of its two releases is swallowed.
                owner_->ToggleCheck(index.row());
                swallowRelease_ = true;
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            if (swallowRelease_) {
                swallowRelease_ = false;
                return true;
            }
            // The click is told after the view has taken it, so the owner sees the row it selected.
            auto *me = static_cast<QMouseEvent *>(event);
            const bool result = QTableView::viewportEvent(event);
            // Ownership is asked again because the base class has handled the release in between,
            // and owner_ may be used only while the list still has this table.
            if (Owned() && (me->button() == Qt::LeftButton || me->button() == Qt::RightButton))
                NotifyClick(me->button() == Qt::LeftButton ? NM_CLICK : NM_RCLICK, me->position().toPoint());
            return result;
        }
        case QEvent::Paint: {
            // Row answers hold for one paint only. They are dropped here so that the delegate asks
            // the owner afresh for each row it draws, and m_paintAnswer, set next, tells the
            // delegate whether to ask at all.
            owner_->m_rowAnswers.clear();
            // The stage goes out without a painter, so its hdc is null: the view opens its own
            // painter on the viewport in the call below, and a widget takes only one at a time.
            owner_->m_paintAnswer = Stage(CDDS_PREPAINT, viewport()->rect(), nullptr);
            const bool result = QTableView::viewportEvent(event);
            // The view's painter has ended by now, so a second one may be opened, still inside the
            // paint event as Qt requires.
            if (owner_->m_paintAnswer & CDRF_NOTIFYPOSTPAINT) {
                QPainter painter(viewport());
                Stage(CDDS_POSTPAINT, viewport()->rect(), &painter);
            }
            return result;
        }
        default:
            break;
        }
        return QTableView::viewportEvent(event);
    }

    // The view calls this for each possible trigger, while a plain edit(index) from code arrives
    // as AllEditTriggers. The latter, used by EditLabel once the owner has agreed, falls through
    // to the base class; a user's trigger counts only if it is among the enabled ones, and is then
    // turned into an EditLabel call.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override {
        // The user's F2 or slow click goes through EditLabel, so that the owner may refuse it.
        if (Owned() && trigger != AllEditTriggers && index.isValid() && owner_->m_editRow != index.row()) {
            if (trigger & editTriggers())
                owner_->EditLabel(index.row());
            return false;
        }
        return QTableView::edit(index, trigger, event);
    }

    // On a commit, Qt hands the text to the model first, whose label callback runs EndLabelEdit
    // and resets m_editRow to -1, so nothing is sent here. On Escape no text is handed in,
    // m_editRow still names the row, and the end is told with a null text.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTableView::closeEditor(editor, hint);
        // An editor closed without handing in its text was cancelled.
        if (Owned() && owner_->m_editRow >= 0)
            owner_->EndLabelEdit(owner_->m_editRow, nullptr);
    }

    // The key comes from m_pendingKeyDown, which the list's DefWindowProc fills on WM_KEYDOWN. The
    // table handles the key first, so an owner that looks at the selection in LVN_KEYDOWN sees it
    // after an arrow key has moved it.
    void keyPressEvent(QKeyEvent *event) override {
        QTableView::keyPressEvent(event);
        if (!Owned() || owner_->m_pendingKeyDown == 0)
            return;
        NMLVKEYDOWN nm;
        nm.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), LVN_KEYDOWN};
        nm.wVKey = static_cast<WORD>(owner_->m_pendingKeyDown);
        // Cleared before sending, so that another key event run from within the owner's handler
        // does not report this key again.
        owner_->m_pendingKeyDown = 0;
        owner_->SendNotify(&nm.hdr);
    }

private:
    // The order matters: alive_ goes null with the list's lifetime context, and only while it is
    // set may owner_ be dereferenced. The second test fails once the list no longer has this table
    // as its widget.
    bool Owned() const { return alive_ && owner_->GetWidget() == this; }

    // A click on the empty area below or beside the cells is told too, with row and column both
    // -1. The point is in viewport coordinates.
    void NotifyClick(UINT code, const QPoint &at) {
        const QModelIndex index = indexAt(at);
        NMITEMACTIVATE nm;
        nm.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), code};
        nm.iItem = index.isValid() ? index.row() : -1;
        nm.iSubItem = index.isValid() ? index.column() : -1;
        nm.ptAction = POINT{at.x(), at.y()};
        owner_->SendNotify(&nm.hdr);
    }

    // Sends one whole-control stage of NM_CUSTOMDRAW and returns the owner's answer bits. With a
    // null painter the owner gets a null hdc and can only answer, not draw.
    LRESULT Stage(DWORD stage, const QRect &rect, QPainter *painter) {
        CDC dc(painter, font());
        NMLVCUSTOMDRAW cd;
        cd.nmcd.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), NM_CUSTOMDRAW};
        cd.nmcd.dwDrawStage = stage;
        cd.nmcd.hdc = painter ? &dc : nullptr;
        cd.nmcd.rc = ToRect(rect);
        return owner_->SendNotify(&cd.nmcd.hdr);
    }

    CListCtrlView *owner_;
    // Guards owner_, a plain pointer that does not notice when the list is gone.
    QPointer<QObject> alive_;
    // Set when a press went to a check box, so that the matching release neither reaches the view
    // nor sends a click.
    bool swallowRelease_ = false;
};

// Paints each cell as the owner's custom-draw answers ask: colours, skipping the default drawing, and
// drawing after it.
class CvListDelegate : public QStyledItemDelegate {
public:
    CvListDelegate(CListCtrlView *owner, QObject *parent)
        : QStyledItemDelegate(parent), owner_(owner), alive_(owner->GetLifetimeContext()) {}

    // Two levels of asking. The paint's answer must hold CDRF_NOTIFYITEMDRAW for a row to be
    // asked, and the row's answer must hold CDRF_NOTIFYSUBITEMDRAW for its cells to be asked. With
    // a row of three columns and both bits set, the owner gets one row notice and three cell
    // notices.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (!alive_ || owner_->m_paintAnswer == CDRF_DODEFAULT || !(owner_->m_paintAnswer & CDRF_NOTIFYITEMDRAW)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int row = index.row();
        NMLVCUSTOMDRAW rowDraw;
        LRESULT rowAnswer;
        // The view paints cell by cell, so the first cell drawn in a row asks for the whole row
        // and the row's other cells find the answer stored.
        auto it = owner_->m_rowAnswers.find(row);
        if (it == owner_->m_rowAnswers.end()) {
            // The owner is told of the whole row, not of the cell that happened to come first: the
            // rectangle keeps the cell's top and bottom but spans the viewport's width.
            QRect rowRect = option.rect;
            rowRect.setLeft(0);
            rowRect.setRight(owner_->GetTableView()->viewport()->width() - 1);
            rowAnswer = Send(CDDS_ITEMPREPAINT, 0, rowRect, option, index, painter, rowDraw);
            owner_->m_rowAnswers[row] = rowAnswer;
            // m_rowAnswers keeps only the answer bits, so the colours that the owner wrote into
            // the struct are kept beside it, for one row at a time; coloursRow_ says whose they
            // are.
            rowColours_[0] = rowDraw.clrText;
            rowColours_[1] = rowDraw.clrTextBk;
            coloursRow_ = row;
        } else {
            rowAnswer = it->second;
        }
        COLORREF text = coloursRow_ == row ? rowColours_[0] : CLR_DEFAULT;
        COLORREF back = coloursRow_ == row ? rowColours_[1] : CLR_DEFAULT;
        LRESULT answer = rowAnswer;
        DWORD level = CDDS_ITEM;
        // A cell that is asked for itself answers for itself: its answer bits and colours take the
        // place of the row's from here on, also for skipping and for the notice after drawing.
        if (rowAnswer & CDRF_NOTIFYSUBITEMDRAW) {
            NMLVCUSTOMDRAW cell;
            answer = Send(CDDS_ITEMPREPAINT | CDDS_SUBITEM, index.column(), option.rect, option, index, painter, cell);
            text = cell.clrText;
            back = cell.clrTextBk;
            level |= CDDS_SUBITEM;
        }
        // With CDRF_SKIPDEFAULT neither the background nor the content is drawn here; the owner
        // has drawn the cell through the hdc of its notice.
        if (!(answer & CDRF_SKIPDEFAULT)) {
            QStyleOptionViewItem styled = option;
            if (text != CLR_DEFAULT) {
                // Both roles are set because a selected cell is written in HighlightedText; with
                // Text alone the owner's colour would vanish on selection.
                styled.palette.setColor(QPalette::Text, ToQColor(text));
                styled.palette.setColor(QPalette::HighlightedText, ToQColor(text));
            }
            // Filled before the default drawing, which then puts the selection, icon and text on
            // top.
            if (back != CLR_DEFAULT)
                painter->fillRect(option.rect, ToQColor(back));
            QStyledItemDelegate::paint(painter, styled, index);
        }
        // The stage matches the level that answered: CDDS_ITEM with CDDS_POSTPAINT for a row's
        // answer, with CDDS_SUBITEM added for a cell's. Since a row's answer serves each of its
        // cells, the row-level notice follows each cell, with that cell's rectangle.
        if (answer & CDRF_NOTIFYPOSTPAINT) {
            NMLVCUSTOMDRAW post;
            Send(level | CDDS_POSTPAINT, index.column(), option.rect, option, index, painter, post);
        }
    }

    // The editor starts from the label; later refreshes of the row (its state changing while it is
    // edited) must not overwrite what the user typed.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        // The mark sits on the editor widget itself, so the next edit, with a new editor, is
        // filled again.
        if (editor->property("cvFilled").toBool())
            return;
        editor->setProperty("cvFilled", true);
        QStyledItemDelegate::setEditorData(editor, index);
    }

private:
    // Sends one row or cell stage. The struct belongs to the caller, who reads the owner's colours
    // out of it afterwards.
    LRESULT Send(DWORD stage, int subItem, const QRect &rect, const QStyleOptionViewItem &option,
                 const QModelIndex &index, QPainter *painter, NMLVCUSTOMDRAW &cd) const {
        // Pen, font or clipping changed by the owner must not leak into the default drawing that
        // follows, hence the save and restore. The inner block ends the CDC before the painter is
        // restored.
        painter->save();
        LRESULT answer;
        {
            CDC dc(painter, option.font);
            cd.nmcd.hdr = NMHDR{owner_->GetSafeHwnd(), owner_->GetDlgCtrlID(), NM_CUSTOMDRAW};
            cd.nmcd.dwDrawStage = stage;
            cd.nmcd.hdc = &dc;
            cd.nmcd.rc = ToRect(rect);
            cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(index.row());
            // Selection and focus come from the option, that is from what the view is about to
            // draw, not from the list's own state bits.
            if (option.state & QStyle::State_Selected)
                cd.nmcd.uItemState |= CDIS_SELECTED;
            if (option.state & QStyle::State_HasFocus)
                cd.nmcd.uItemState |= CDIS_FOCUS;
            cd.nmcd.lItemlParam = static_cast<LPARAM>(owner_->List().GetItemData(index.row()));
            cd.iSubItem = subItem;
            answer = owner_->SendNotify(&cd.nmcd.hdr);
        }
        painter->restore();
        return answer;
    }

    CListCtrlView *owner_;
    QPointer<QObject> alive_;
    // The colours that the row's CDDS_ITEMPREPAINT answer chose, for the row's cells.
    mutable std::array<COLORREF, 2> rowColours_{CLR_DEFAULT, CLR_DEFAULT};
    // The row that rowColours_ belongs to, -1 before the first. Both are mutable because Qt's
    // paint is const.
    mutable int coloursRow_ = -1;
};

namespace {

// Reports the end of a column resize by the user (HDN_ENDTRACKW), and a column's drag: its start
// (HDN_BEGINDRAG) once the mouse has gone the drag distance from a press inside a movable heading, its end
// (HDN_ENDDRAG) once the header has placed the column. After a refused start the header sees no more of
// the mouse's moves, so the column stays; a refused end puts the column back.
class CvHeaderWatch : public QObject {
public:
    using Notify = std::function<LRESULT(UINT code, int section, int order)>;
    // The header is the parent, so the watch lives exactly as long as the header it points to.
    CvHeaderWatch(QHeaderView *header, std::function<void()> ended, Notify notify)
        : QObject(header), header_(header), ended_(std::move(ended)), notify_(std::move(notify)) {}
    // Called for each step of a resize with the button down; the flag folds them into one end
    // notice at the release.
    void Resized() { resized_ = true; }
    // The header moved a column: the end of the user's drag when one is being released.
    void Moved(int section, int from, int to) {
        // Moves made by code, such as SetColumnOrderArray, also arrive here and are let pass: only
        // a move of the dragged column during the release counts.
        if (drag_ != Drag::Releasing || section != section_)
            return;
        // Set before the notice for two reasons: the release handler sees that the end has been
        // told, and the moveSection below, which calls this method again, stops at the test above.
        // If the column went from place 0 to 3 and the owner refuses, it is moved from 3 back to
        // 0.
        drag_ = Drag::Ended;
        if (notify_(HDN_ENDDRAG, section, to) != 0)
            header_->moveSection(to, from);
    }

protected:
    // Runs before the header sees the event; returning true keeps the event from it.
    bool eventFilter(QObject *target, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int x = mouse->position().toPoint().x();
            drag_ = Drag::None;
            // A press on the grip starts a resize and one beyond the last heading hits no section,
            // so neither arms a drag.
            if (mouse->button() == Qt::LeftButton && header_->sectionsMovable() && !OnDivider(x)) {
                // A logical index, which stays the same when the column changes its place.
                section_ = header_->logicalIndexAt(x);
                pressX_ = x;
                if (section_ >= 0)
                    drag_ = Drag::Pressed;
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // The owner is asked once per press, since either answer leaves the Pressed state.
            // With a drag distance of 10 and a press at x 50, the notice goes out at 60 or 40. The
            // order is -1 because the column has no new place yet.
            if (drag_ == Drag::Pressed && (mouse->buttons() & Qt::LeftButton) &&
                std::abs(mouse->position().toPoint().x() - pressX_) >= QApplication::startDragDistance())
                drag_ = notify_(HDN_BEGINDRAG, section_, -1) != 0 ? Drag::Refused : Drag::Dragging;
            return drag_ == Drag::Refused;
        }
        case QEvent::MouseButtonRelease: {
            // The release handed on below, on its way to the header.
            if (drag_ == Drag::Releasing)
                return false;
            // Told before the header itself gets the release, because this filter runs first.
            if (resized_) {
                resized_ = false;
                ended_();
            }
            // A press that never became a drag, or a refused drag, ends here, and the header gets
            // its release as usual, which it needs to report a plain click.
            if (drag_ != Drag::Dragging) {
                drag_ = Drag::None;
                return false;
            }
            // The header places the column while it takes the release; the end is told after.
            drag_ = Drag::Releasing;
            // Copied because section_ may change while the header and the owner run.
            const int section = section_;
            // sendEvent is synchronous and passes through this filter again, where the Releasing
            // test lets it by; without that test the call would repeat itself without end. On
            // return, Moved has either told the end (Ended) or the header has left the column in
            // place, and then the end is told below with the unchanged position.
            QCoreApplication::sendEvent(target, event);
            if (drag_ == Drag::Releasing)
                notify_(HDN_ENDDRAG, section, header_->visualIndex(section));
            drag_ = Drag::None;
            // The header has already had this release from the call above and must not get it
            // twice.
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A press goes from None to Pressed, and past the drag distance to Dragging or Refused. A
    // release takes Dragging to Releasing while the header places the column, then to Ended if
    // Moved told the end; each release finishes at None.
    enum class Drag { None, Pressed, Dragging, Refused, Releasing, Ended };

    // Whether x lies on the grip between two headings, where a press resizes instead.
    bool OnDivider(int x) const {
        // The grip reaches into both neighbours of a divider. With a margin of 4, a heading that
        // starts at 100 and is 80 wide counts as grip below 104 and above 176.
        const int grip = header_->style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header_);
        const int section = header_->logicalIndexAt(x);
        if (section < 0)
            return false;
        const int start = header_->sectionViewportPosition(section);
        return x < start + grip || x > start + header_->sectionSize(section) - grip;
    }

    QHeaderView *header_;
    std::function<void()> ended_;
    Notify notify_;
    bool resized_ = false;
    Drag drag_ = Drag::None;
    int section_ = -1;
    int pressX_ = 0;
};

} // namespace

CListCtrlView::CListCtrlView(CListCtrl &list) : m_list(list) {}

// The window is destroyed here and not left to the base class: once this destructor has run, a
// virtual call no longer reaches this class's DestroyWindow and the model would not be detached.
CListCtrlView::~CListCtrlView() {
    if (GetWidget())
        DestroyWindow();
}

cvgui::ListRowsModel *CListCtrlView::GetModel() const {
    return m_model;
}

// The model is a child of the view and goes with it, so it has to be detached before the base
// class takes the window down.
BOOL CListCtrlView::DestroyWindow() {
    if (m_model)
        m_model->Detach();
    return CWnd::DestroyWindow();
}

// Builds the view and ties it to the list. The connections name GetLifetimeContext() as their
// context, so Qt drops them when that object goes, though the lambdas hold a bare this.
QWidget *CListCtrlView::CreateHostWidget(QWidget *parent) {
    auto *view = new CvListTable(this, parent);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    view->setItemDelegate(new CvListDelegate(this, view));
    // Read once, at creation. A later change of LVS_EDITLABELS is seen by EditLabel, which asks
    // the style each time, but not by these triggers.
    view->setEditTriggers((GetStyle() & LVS_EDITLABELS)
                              ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                              : QAbstractItemView::NoEditTriggers);
    m_model = new cvgui::ListRowsModel(m_list, view);
    m_model->SetDisplayInfo([this](int row, int column, UINT mask) { return DisplayInfo(row, column, mask); });
    // Only the row in m_editRow may be edited, so that field has to be set before the view is
    // asked to open an editor. The second callback takes the committed text.
    m_model->SetLabelEdit([this](int row) { return row == m_editRow; },
                          [this](int row, const QString &text) {
                              const std::u16string value = text.toStdU16String();
                              EndLabelEdit(row, &value);
                          });
    // setModel gives the view a new selection model, so the connection to selectionModel() can
    // only be made after it.
    view->setModel(m_model);
    // The rows' selected state follows the view's selection...
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, GetLifetimeContext(),
                     [this](const QItemSelection &selected, const QItemSelection &deselected) {
                         // Set while the state notice below changes the selection from the list's
                         // own state; writing that state back would be a needless round trip.
                         if (m_syncing)
                             return;
                         // indexes() lists each cell, so a selected row of four columns appears
                         // four times; the column 0 test makes that one change per row.
                         for (const QModelIndex &i : deselected.indexes()) {
                             if (i.column() == 0)
                                 m_list.SetItemState(i.row(), 0, LVIS_SELECTED);
                         }
                         for (const QModelIndex &i : selected.indexes()) {
                             if (i.column() == 0)
                                 m_list.SetItemState(i.row(), LVIS_SELECTED, LVIS_SELECTED);
                         }
                     });
    // ...and the view shows the state that code sets on the rows.
    m_model->SetStateNotice([this, view](int row, UINT bits) {
        if (!(bits & LVIS_SELECTED))
            return;
        m_syncing = true;
        QItemSelectionModel *sel = view->selectionModel();
        // A negative row stands for all rows: with five rows it covers 0 to 4, and with none the
        // last is -1 and the loop does not run.
        const int first = row < 0 ? 0 : row;
        const int last = row < 0 ? m_model->rowCount() - 1 : row;
        for (int r = first; r <= last; ++r) {
            const bool on = (m_list.GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED) != 0;
            // Only rows where view and list disagree are touched, so a state change that began in
            // the view does not select its row a second time.
            if (on != sel->isRowSelected(r, QModelIndex()))
                sel->select(m_model->index(r, 0), (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                      QItemSelectionModel::Rows);
        }
        m_syncing = false;
    });
    // The header tells the list, which passes column clicks on to its owner.
    QHeaderView *header = view->horizontalHeader();
    auto *watch = new CvHeaderWatch(
        header,
        [this, alive = QPointer<QObject>(GetLifetimeContext())] {
            // This callback is a plain std::function, which Qt does not cut when the list goes,
            // hence the watched pointer beside this.
            if (alive)
                HeaderNotify(HDN_ENDTRACKW, -1);
        },
        [this, alive = QPointer<QObject>(GetLifetimeContext())](UINT code, int section, int order) -> LRESULT {
            return alive ? HeaderNotify(code, section, -1, order) : 0;
        });
    // Mouse events of a scroll area go to its viewport, so a filter on the header itself would not
    // see them.
    header->viewport()->installEventFilter(watch);
    QObject::connect(header, &QHeaderView::sectionMoved, watch,
                     [watch](int section, int from, int to) { watch->Moved(section, from, to); });
    QObject::connect(header, &QHeaderView::sectionClicked, GetLifetimeContext(),
                     [this](int section) { HeaderNotify(HDN_ITEMCLICKW, section); });
    QObject::connect(header, &QHeaderView::sectionResized, GetLifetimeContext(),
                     [this, watch](int section, int, int size) {
                         // Code that sets a width raises the same signal; a held left button tells
                         // the user's drag from it, and only that leads to HDN_ENDTRACKW.
                         if (QApplication::mouseButtons() & Qt::LeftButton)
                             watch->Resized();
                         HeaderNotify(HDN_ITEMCHANGEDW, section, size);
                     });
    QObject::connect(header, &QHeaderView::sectionHandleDoubleClicked, GetLifetimeContext(),
                     [this](int section) { HeaderNotify(HDN_DIVIDERDBLCLICKW, section); });
    return view;
}

BOOL CListCtrlView::Create(DWORD dwStyle, const RECT &rect, CWnd *pParentWnd, UINT nID) {
    return CWnd::Create(nullptr, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Columns live in the model, which exists only once the window is created; before that the result
// is -1. The width is set at the index the model returned, which need not be nCol, and a negative
// width leaves the view's default.
int CListCtrlView::InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat, int nWidth) {
    if (!m_model)
        return -1;
    const int at = m_model->InsertColumn(nCol, QString::fromStdU16String(lpszColumnHeading ? lpszColumnHeading : u""));
    QTableView *view = GetTableView();
    if (view && nWidth >= 0)
        view->setColumnWidth(at, nWidth);
    if (view && nFormat != LVCFMT_LEFT)
        view->horizontalHeader()->setDefaultAlignment(nFormat == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignHCenter);
    return at;
}

BOOL CListCtrlView::DeleteColumn(int nCol) {
    return m_model && m_model->RemoveColumn(nCol) ? TRUE : FALSE;
}

BOOL CListCtrlView::SetColumnHeading(int nCol, LPCWSTR lpszHeading) {
    return m_model && m_model->SetHeading(nCol, QString::fromStdU16String(lpszHeading ? lpszHeading : u""));
}

int CListCtrlView::GetColumnCount() const {
    return m_model ? m_model->ColumnsInserted() : 0;
}

int CListCtrlView::GetColumnWidth(int nCol) const {
    QTableView *view = GetTableView();
    if (!view || nCol < 0 || nCol >= GetColumnCount())
        return 0;
    return view->columnWidth(nCol);
}

// The two automatic widths are negative constants and are tested before the clamp to 0 would
// swallow them. With content 80 wide and a heading of 95, LVSCW_AUTOSIZE gives 80 and
// LVSCW_AUTOSIZE_USEHEADER gives 95.
BOOL CListCtrlView::SetColumnWidth(int nCol, int cx) {
    auto *view = static_cast<CvListTable *>(GetTableView());
    if (!view || nCol < 0 || nCol >= GetColumnCount())
        return FALSE;
    if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
        int widest = view->ContentWidth(nCol);
        if (cx == LVSCW_AUTOSIZE_USEHEADER)
            widest = std::max(widest, view->horizontalHeader()->sectionSizeHint(nCol));
        view->setColumnWidth(nCol, std::max(widest, 0));
    } else {
        view->setColumnWidth(nCol, std::max(cx, 0));
    }
    return TRUE;
}

// Entry i receives the column shown at place i from the left: columns 0, 1, 2 with the last one
// dragged to the front give 2, 0, 1. Entries beyond the header's count are left as they were.
BOOL CListCtrlView::GetColumnOrderArray(int *piArray, int iCount) const {
    QTableView *view = GetTableView();
    if (!view || !piArray || iCount < 0)
        return FALSE;
    const QHeaderView *header = view->horizontalHeader();
    for (int i = 0; i < iCount && i < header->count(); ++i)
        piArray[i] = header->logicalIndex(i);
    return TRUE;
}

BOOL CListCtrlView::SetColumnOrderArray(int iCount, const int *piArray) {
    QTableView *view = GetTableView();
    if (!view || !piArray || iCount != GetColumnCount())
        return FALSE;
    // The order must name each column exactly once. This is checked in full before anything moves,
    // so a bad array such as 0, 0, 2 leaves the columns untouched.
    std::vector<bool> seen(static_cast<std::size_t>(iCount), false);
    for (int i = 0; i < iCount; ++i) {
        if (piArray[i] < 0 || piArray[i] >= iCount || seen[static_cast<std::size_t>(piArray[i])])
            return FALSE;
        seen[static_cast<std::size_t>(piArray[i])] = true;
    }
    QHeaderView *header = view->horizontalHeader();
    // Places are filled from the left, and each column still to be placed stands at i or further
    // right, so a move never disturbs those already done. To get 2, 0, 1 from 0, 1, 2, the first
    // move does it all and the others change nothing.
    for (int i = 0; i < iCount; ++i)
        header->moveSection(header->visualIndex(piArray[i]), i);
    return TRUE;
}

void CListCtrlView::SetSortIndicator(int nCol, int nDirection) {
    QTableView *view = GetTableView();
    if (!view)
        return;
    QHeaderView *header = view->horizontalHeader();
    // A direction of 0 or a column out of range hides the arrow. A positive direction is ascending
    // and a negative one descending.
    const bool shown = nCol >= 0 && nCol < header->count() && nDirection != 0;
    header->setSortIndicatorShown(shown);
    // The header draws Qt's ascending order as a downward arrow; a list's arrow points up for an
    // ascending sort, so the order handed to the header is the turned one.
    header->setSortIndicator(shown ? nCol : -1, nDirection < 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CListCtrlView::SetOwnerTexts(BOOL bOwnerTexts) {
    if (m_model)
        m_model->SetAskAllTexts(bOwnerTexts != FALSE);
}

void CListCtrlView::SetImageList(CImageList *pImageList) {
    if (m_model)
        m_model->SetImageList(pImageList);
}

// Null while there is no window. Callers that need CvListTable cast the result statically, which
// holds because CreateHostWidget makes no other kind of view; the class has no Q_OBJECT, so
// qobject_cast could not name it.
QTableView *CListCtrlView::GetTableView() const {
    return qobject_cast<QTableView *>(GetWidget());
}

int CListCtrlView::HitTest(POINT pt) const {
    QTableView *view = GetTableView();
    if (!view)
        return -1;
    const QModelIndex index = view->indexAt(QPoint(pt.x, pt.y));
    return index.isValid() ? index.row() : -1;
}

// All cells are united, not just the first and last, because the user may have reordered the
// columns and any of them can be the outermost.
BOOL CListCtrlView::GetItemRect(int nItem, LPRECT lpRect) const {
    QTableView *view = GetTableView();
    if (!view || !lpRect || nItem < 0 || nItem >= m_model->rowCount())
        return FALSE;
    QRect r = view->visualRect(m_model->index(nItem, 0));
    for (int c = 1; c < m_model->columnCount(); ++c)
        r = r.united(view->visualRect(m_model->index(nItem, c)));
    *lpRect = ToRect(r);
    return TRUE;
}

// Supports the whole cell, its icon and its label; another area code fails. For the parts, an
// option is filled with what the cell shows and the style is asked for the layout, so the result
// follows the drawing.
BOOL CListCtrlView::GetSubItemRect(int iItem, int iSubItem, int nArea, LPRECT lpRect) const {
    auto *view = static_cast<CvListTable *>(GetTableView());
    if (!view || !lpRect || iItem < 0 || iItem >= m_model->rowCount() || iSubItem < 0 ||
        iSubItem >= m_model->columnCount())
        return FALSE;
    const QModelIndex index = m_model->index(iItem, iSubItem);
    const QRect bounds = view->visualRect(index);
    QRect part = bounds;
    if (nArea == LVIR_ICON || nArea == LVIR_LABEL) {
        QStyleOptionViewItem option = view->OptionFor(index);
        option.text = index.data(Qt::DisplayRole).toString();
        option.features |= QStyleOptionViewItem::HasDisplay;
        // Left on, the indicator would push the text and icon aside for a box that the cell does
        // not have.
        if (!m_model->HasCheckBoxes() || iSubItem != 0)
            option.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        const QVariant icon = index.data(Qt::DecorationRole);
        if (icon.canConvert<QIcon>() && !qvariant_cast<QIcon>(icon).isNull()) {
            option.features |= QStyleOptionViewItem::HasDecoration;
            option.icon = qvariant_cast<QIcon>(icon);
            option.decorationSize =
                option.icon.actualSize(view->iconSize().isValid() ? view->iconSize() : QSize(16, 16));
        }
        const QStyle::SubElement element =
            nArea == LVIR_ICON ? QStyle::SE_ItemViewItemDecoration : QStyle::SE_ItemViewItemText;
        // In a narrow column the style may place a part beyond the cell, so it is clipped. An icon
        // clipped away completely counts as no icon, and the call fails.
        part = view->style()->subElementRect(element, &option, view).intersected(bounds);
        if (nArea == LVIR_ICON && (!(option.features & QStyleOptionViewItem::HasDecoration) || part.isEmpty()))
            return FALSE;
    } else if (nArea != LVIR_BOUNDS) {
        return FALSE;
    }
    *lpRect = ToRect(part);
    return TRUE;
}

// Fills row, column and flags in the caller's struct and returns the row. A point off the cells
// gives -1 in both and LVHT_NOWHERE.
int CListCtrlView::SubItemHitTest(LVHITTESTINFO *pHitTestInfo) const {
    auto *view = static_cast<CvListTable *>(GetTableView());
    if (!view || !pHitTestInfo)
        return -1;
    const QPoint point(pHitTestInfo->pt.x, pHitTestInfo->pt.y);
    const QModelIndex index = view->indexAt(point);
    pHitTestInfo->iItem = index.isValid() ? index.row() : -1;
    pHitTestInfo->iSubItem = index.isValid() ? index.column() : -1;
    if (!index.isValid()) {
        pHitTestInfo->flags = LVHT_NOWHERE;
        return -1;
    }
    RECT part;
    // Tested from the most special part to the least: box, icon, then everything else in the cell,
    // so blank space beside the text counts as the label.
    if (index.column() == 0 && (m_exStyle & LVS_EX_CHECKBOXES) && view->CheckRect(index).contains(point))
        pHitTestInfo->flags = LVHT_ONITEMSTATEICON;
    else if (GetSubItemRect(index.row(), index.column(), LVIR_ICON, &part) &&
             QRect(part.left, part.top, part.right - part.left, part.bottom - part.top).contains(point))
        pHitTestInfo->flags = LVHT_ONITEMICON;
    else
        pHitTestInfo->flags = LVHT_ONITEMLABEL;
    return index.row();
}

// Goes through the window's messages, with DefWindowProc answering from the core list; the cast is
// needed because SendMessage is not const.
UINT CListCtrlView::GetSelectedCount() const {
    return static_cast<UINT>(const_cast<CListCtrlView *>(this)->SendMessage(LVM_GETSELECTEDCOUNT, 0, 0));
}

// The caller's value travels as WPARAM and the comparison as LPARAM; the LVM_SORTITEMS case below
// unpacks them in the same places.
BOOL CListCtrlView::SortItems(PFNLVCOMPARE pfnCompare, DWORD_PTR dwData) {
    return static_cast<BOOL>(
        SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(dwData), reinterpret_cast<LPARAM>(pfnCompare)));
}

// The second argument is ignored: a row that shows only in part is scrolled as well.
BOOL CListCtrlView::EnsureVisible(int nItem, BOOL) {
    QTableView *view = GetTableView();
    if (!view || !m_model || nItem < 0 || nItem >= m_model->rowCount())
        return FALSE;
    view->scrollTo(m_model->index(nItem, 0));
    return TRUE;
}

LRESULT CListCtrlView::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        // Kept for the table's keyPressEvent, which sends LVN_KEYDOWN. If a handler consumes
        // WM_KEYDOWN before it gets here, no key is pending and the owner is not told.
        m_pendingKeyDown = static_cast<UINT>(wParam);
        return CWnd::DefWindowProc(message, wParam, lParam);
    case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(m_list.GetSelectedCount());
    case LVM_SETITEMCOUNT:
        if (m_model)
            m_model->SetOwnerRows(static_cast<int>(wParam));
        return m_model != nullptr;
    case LVM_SORTITEMS: {
        // The comparison gets the rows' item data.
        const BOOL sorted = lParam ? m_list.SortItems(reinterpret_cast<PFNLVCOMPARE>(lParam), wParam) : FALSE;
        // A null comparison or a failed sort leaves the model alone.
        if (sorted && m_model)
            m_model->Flush();
        return sorted;
    }
    case WM_NOTIFY: {
        // What the list does by itself with its header's notices: a click is a column click for the owner.
        auto *hdr = reinterpret_cast<NMHDR *>(lParam);
        // HeaderNotify signs the header's notices with the list's own handle, so this test picks
        // those out from notices of other windows.
        if (hdr && hdr->code == HDN_ITEMCLICKW && hdr->hwndFrom == GetSafeHwnd()) {
            NMLISTVIEW nm;
            nm.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), LVN_COLUMNCLICK};
            nm.iSubItem = reinterpret_cast<NMHEADERW *>(lParam)->iItem;
            return SendNotify(&nm.hdr);
        }
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// Sends a header notice to the list window itself, so its own handlers see it before DefWindowProc
// does. A negative width or order means "not given" and leaves its mask bit out: a resize of
// section 2 to 120 sends HDI_WIDTH with cxy 120. The structs live on the stack and are valid only
// during the call.
LRESULT CListCtrlView::HeaderNotify(UINT code, int section, int width, int order) {
    HDITEMW item;
    NMHEADERW nm;
    nm.hdr = NMHDR{GetSafeHwnd(), 0, code};
    nm.iItem = section;
    if (width >= 0) {
        item.mask |= HDI_WIDTH;
        item.cxy = width;
        nm.pitem = &item;
    }
    if (order >= 0) {
        item.mask |= HDI_ORDER;
        item.iOrder = order;
        nm.pitem = &item;
    }
    return SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// Asks the owner for one cell's text or image at the moment it is needed. An owner that leaves the
// request unanswered yields an empty text, from the zeroed buffer, or image -1.
QVariant CListCtrlView::DisplayInfo(int row, int column, UINT mask) {
    // A handler that reads the list again while answering must not ask once more.
    if (m_inDispInfo)
        return mask == LVIF_IMAGE ? QVariant(-1) : QVariant(QString());
    std::array<char16_t, 260> buffer{};
    NMLVDISPINFOW info;
    info.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), LVN_GETDISPINFOW};
    info.item.mask = mask;
    info.item.iItem = row;
    info.item.iSubItem = column;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = static_cast<int>(buffer.size());
    info.item.iImage = -1;
    info.item.lParam = static_cast<LPARAM>(m_list.GetItemData(row));
    // The flag covers just the send, the only stretch in which the owner's code can come back
    // here.
    m_inDispInfo = true;
    SendNotify(&info.hdr);
    m_inDispInfo = false;
    if (mask == LVIF_IMAGE)
        return info.item.iImage;
    if (!info.item.pszText)
        return QString();
    // The owner either filled the buffer (maybe without its terminating zero) or pointed at its own text.
    if (info.item.pszText == buffer.data()) {
        // The scan stops at the buffer's end, so a text that fills all 260 places without a zero
        // is taken whole and nothing beyond is read.
        std::size_t n = 0;
        while (n < buffer.size() && buffer[n] != 0)
            ++n;
        return QString::fromStdU16String(std::u16string(buffer.data(), n));
    }
    // The owner's text is copied here at once, so it must end in a zero and stay valid only until
    // the notice has returned.
    return QString::fromStdU16String(info.item.pszText);
}

// Replaces the whole set of extended styles, so a caller that wants to add one must pass the
// others again. Returns the former set.
DWORD CListCtrlView::SetExtendedStyle(DWORD dwNewStyle) {
    const DWORD previous = m_exStyle;
    m_exStyle = dwNewStyle;
    if (m_model)
        m_model->SetCheckBoxes((dwNewStyle & LVS_EX_CHECKBOXES) != 0, [this](int row) { ToggleCheck(row); });
    // New check boxes start unchecked.
    if ((dwNewStyle & LVS_EX_CHECKBOXES) && !(previous & LVS_EX_CHECKBOXES)) {
        // Held across the loop so that the row count and the states stay in step with what is
        // being changed. Rows that already have a state image keep it, so a check made earlier
        // survives.
        auto lock = m_list.Lock();
        for (int i = 0; i < m_list.GetItemCount(); ++i) {
            if ((m_list.GetItemState(i, LVIS_STATEIMAGEMASK) >> 12) == 0)
                m_list.SetItemState(i, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
        }
    }
    return previous;
}

// The state image number sits above bit 12 of the state: 1 is an unchecked box, 2 a checked one
// and 0 none. INDEXTOSTATEIMAGEMASK(2) is 0x2000, and shifting it back by 12 gives 2.
BOOL CListCtrlView::GetCheck(int nItem) const {
    return (m_list.GetItemState(nItem, LVIS_STATEIMAGEMASK) >> 12) == 2 ? TRUE : FALSE;
}

BOOL CListCtrlView::SetCheck(int nItem, BOOL fCheck) {
    return m_list.SetItemState(nItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), LVIS_STATEIMAGEMASK);
}

// On a selected row the box acts for the whole selection, and all its rows take the clicked row's
// new value instead of each flipping. With row 1 checked, row 3 unchecked and both selected, a
// click on row 3 leaves both checked. The block ends the lock before the model is flushed.
void CListCtrlView::ToggleCheck(int row) {
    {
        auto lock = m_list.Lock();
        if (row < 0 || row >= m_list.GetItemCount())
            return;
        const BOOL value = GetCheck(row) ? FALSE : TRUE;
        if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
            for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED))
                SetCheck(i, value);
        } else {
            SetCheck(row, value);
        }
    }
    if (m_model)
        m_model->Flush();
}

// Asks the owner with LVN_BEGINLABELEDITW, where a nonzero answer refuses, and then opens the
// editor on column 0. It fails while another label is being edited.
BOOL CListCtrlView::EditLabel(int nItem) {
    QTableView *view = GetTableView();
    if (!view || !m_model || !(GetStyle() & LVS_EDITLABELS) || nItem < 0 || nItem >= m_model->rowCount())
        return FALSE;
    if (m_editRow >= 0)
        return FALSE;
    // A copy that lives through the notice. What the owner writes into it does not reach the
    // editor, which reads its text from the model.
    std::u16string text = m_list.GetItemText(nItem, 0);
    NMLVDISPINFOW info;
    info.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), LVN_BEGINLABELEDITW};
    info.item.mask = LVIF_TEXT | LVIF_PARAM;
    info.item.iItem = nItem;
    info.item.pszText = text.data();
    info.item.cchTextMax = static_cast<int>(text.size() + 1);
    info.item.lParam = static_cast<LPARAM>(m_list.GetItemData(nItem));
    if (SendNotify(&info.hdr) != 0)
        return FALSE;
    // Set before edit(), because both the model's permission callback and the table's edit() go by
    // it.
    m_editRow = nItem;
    const QModelIndex index = m_model->index(nItem, 0);
    view->setCurrentIndex(index);
    view->edit(index);
    // indexWidget also returns an open editor, so null means that none came up; the row is then
    // released, or no label could be edited again.
    if (!view->indexWidget(index)) {
        m_editRow = -1;
        return FALSE;
    }
    return TRUE;
}

// Ends an edit once, whichever caller comes first: the model's callback with the text or
// closeEditor with null.
void CListCtrlView::EndLabelEdit(int row, const std::u16string *text) {
    if (row != m_editRow)
        return;
    // Reset before the notice, so that the closing editor does not report a second end and the
    // owner may start a new edit from its handler.
    m_editRow = -1;
    std::u16string copy = text ? *text : std::u16string();
    NMLVDISPINFOW info;
    info.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), LVN_ENDLABELEDITW};
    info.item.mask = LVIF_TEXT | LVIF_PARAM;
    info.item.iItem = row;
    info.item.pszText = text ? copy.data() : nullptr;
    info.item.cchTextMax = static_cast<int>(copy.size() + 1);
    info.item.lParam = static_cast<LPARAM>(m_list.GetItemData(row));
    // A nonzero answer accepts the text; otherwise the row keeps its old label. The copy is what
    // gets stored, so an owner that edits the text in place within its length has its version
    // kept.
    if (SendNotify(&info.hdr) != 0 && text)
        m_list.SetItemText(row, 0, copy.c_str());
}

// Draws the label cell of one row, column 0 only, into a new image list that the caller owns and
// must delete. lpPoint receives the cell's top left corner in the view, from which the caller can
// work out the pointer's offset.
CImageList *CListCtrlView::CreateDragImage(int nItem, POINT *lpPoint) {
    QTableView *view = GetTableView();
    if (!view || !m_model || nItem < 0 || nItem >= m_model->rowCount())
        return nullptr;
    const QModelIndex index = m_model->index(nItem, 0);
    const QRect rect = view->visualRect(index);
    // At least one pixel, because Qt cannot paint on an empty pixmap and the cell's rectangle may
    // be empty.
    QPixmap picture(rect.size().expandedTo(QSize(1, 1)));
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        QStyleOptionViewItem option = static_cast<CvListTable *>(view)->OptionFor(index);
        // The picture starts at 0, 0, so the cell is drawn there and not at its place in the view.
        option.rect = QRect(QPoint(0, 0), rect.size());
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // The check box shows only when the row has one.
        option.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        // The plain look: the drag picture does not go through the owner's custom drawing.
        QStyledItemDelegate plain;
        // The painter ends with this block, before the finished pixmap is read below.
        plain.paint(&painter, option, index);
    }
    auto *images = new CImageList;
    images->Create(picture.width(), picture.height());
    images->Add(QIcon(picture));
    if (lpPoint)
        *lpPoint = POINT{rect.left(), rect.top()};
    return images;
}

// On the view's own thread the count is in force on return; from another thread TRUE means only
// that the message was queued. A negative count or a view without a window is refused.
BOOL SetItemCountEx(CListCtrlView &view, int iCount, DWORD dwFlags) {
    const HWND hwnd = view.GetSafeHwnd();
    if (iCount < 0 || !hwnd)
        return FALSE;
    // A loader thread fills the rows: the count reaches the view by the window's queue.
    if (cvplat::GetWindowThreadId(hwnd) != GetCurrentThreadId())
        return PostMessageW(hwnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(iCount), static_cast<LPARAM>(dwFlags));
    return static_cast<BOOL>(view.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(iCount), dwFlags));
}
