// CGroupCheck: placing the check box and following its state in the group's controls.
#include "controls/group_check.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>

void CGroupCheck::PreSubclassWindow() {
    // The group follows a click before the parent hears of it.
    if (QAbstractButton *button = GetButton())
        QObject::connect(button, &QAbstractButton::clicked, GetLifetimeContext(), [this] { UpdateGroup(); });
    CButton::PreSubclassWindow();
}

void CGroupCheck::PlaceOnGroupBox(CWnd *pGroupBox, BOOL bHide) {
    m_pGroupBox = pGroupBox;
    m_bHide = bHide;
    QWidget *box = pGroupBox ? pGroupBox->GetWidget() : nullptr;
    QAbstractButton *check = GetButton();
    if (!box || !check)
        return;
    if (auto *group = qobject_cast<QGroupBox *>(box))
        group->setTitle(QString());
    else
        pGroupBox->SetWindowText(u"");
    const QFontMetrics metrics(check->font());
    check->setGeometry(box->x() + 10, box->y(), metrics.horizontalAdvance(check->text()) + 25, metrics.height());
    // Over the group box's frame, so that the frame does not cross it.
    check->raise();
    UpdateGroup();
}

void CGroupCheck::SetCheck(int nCheck) {
    CButton::SetCheck(nCheck);
    UpdateGroup();
}

void CGroupCheck::UpdateGroup() {
    QWidget *box = m_pGroupBox ? m_pGroupBox->GetWidget() : nullptr;
    QWidget *self = GetWidget();
    QWidget *parent = self ? self->parentWidget() : nullptr;
    if (!box || !parent)
        return;
    const int state = GetCheck();
    const QRect area = box->geometry();
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child == self || child == box || !child->geometry().intersects(area))
            continue;
        child->setEnabled(state == BST_CHECKED);
        if (m_bHide)
            child->setVisible(state != BST_UNCHECKED);
    }
    if (m_bHide)
        box->setVisible(state != BST_UNCHECKED);
}
