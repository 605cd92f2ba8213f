// The month calendar pop-up: a modal calendar that picks one day, or with a shift-click a range of days
// from the day clicked before, and closes with OK or Enter.
#pragma once

#include <QDate>
#include <QPoint>
#include <QRect>

class QCalendarWidget;
class QWidget;

class CMonthCalCtrl {
public:
    // Shows the calendar with its top left corner at the global point, moved so that it stays inside the
    // global rectangle (when it fits); runs until the user closes it. TRUE when a pick was confirmed.
    bool DoModal(QWidget *parent, QPoint at, QRect within);
    // The first and last picked day, equal for one day; invalid before a pick.
    QDate m_first;
    QDate m_last;
    // The calendar while the pop-up is open (null otherwise), for those who act on it.
    static QCalendarWidget *OpenCalendar();
};
