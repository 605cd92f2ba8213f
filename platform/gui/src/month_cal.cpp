// CMonthCalCtrl over QCalendarWidget. The calendar reports clicks without their keys, so the view's mouse
// buttons are watched for Shift.
#include "cvplatformgui/month_cal.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Shows a month calendar in a modal, frameless dialog and stores the chosen day or range in
// m_first and m_last. ShiftWatch notes the Shift key from the view's mouse events, and the clicked
// handler reads it to choose between a new start and an extended range. OK or activating a day
// accepts the dialog. s_open exposes the calendar to OpenCalendar only while the dialog runs.
QPointer<QCalendarWidget> s_open;

class ShiftWatch : public QObject {
public:
    bool shift = false;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            shift = (static_cast<QMouseEvent *>(event)->modifiers() & Qt::ShiftModifier) != 0;
        // Returning false passes the event on, so the calendar still handles the click.
        return false;
    }
};

} // namespace

QCalendarWidget *CMonthCalCtrl::OpenCalendar() {
    return s_open;
}

bool CMonthCalCtrl::DoModal(QWidget *parent, QPoint at, QRect within) {
    QDialog dialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
    dialog.setModal(true);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *calendar = new QCalendarWidget(&dialog);
    calendar->setGridVisible(true);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (m_first.isValid())
        calendar->setSelectedDate(m_first);
    layout->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    ShiftWatch watch;
    if (auto *view = calendar->findChild<QTableView *>())
        view->viewport()->installEventFilter(&watch);
    QDate first, last;
    QObject::connect(calendar, &QCalendarWidget::clicked, &dialog, [&](QDate day) {
        // The first plain click stays the anchor: clicking the 10th, then Shift-clicking the 15th
        // and the 5th, ends with 5 to 10 after the ordering below.
        if (watch.shift && first.isValid()) {
            last = day;
        } else {
            first = day;
            last = day;
        }
    });
    QObject::connect(calendar, &QCalendarWidget::activated, &dialog, [&](QDate day) {
        if (!first.isValid())
            first = last = day;
        dialog.accept();
    });

    dialog.adjustSize();
    QRect frame(at, dialog.size());
    if (within.isValid()) {
        // The left edge is corrected last, so it wins when the dialog is wider than the area. With
        // an area of 0 to 799, a 200 wide dialog at 700 moves to 600.
        if (frame.right() > within.right())
            frame.moveRight(within.right());
        if (frame.left() < within.left())
            frame.moveLeft(within.left());
    }
    dialog.move(frame.topLeft());
    s_open = calendar;
    const int result = dialog.exec();
    s_open = nullptr;
    // The preselected date does not count as a choice: OK without a click returns false and leaves
    // m_first and m_last as they were.
    if (result != QDialog::Accepted || !first.isValid())
        return false;
    m_first = std::min(first, last);
    m_last = std::max(first, last);
    return true;
}
