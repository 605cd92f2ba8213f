// CComingSoonDlg: white, with the version line and the blue notice in large type.
#include "controls/coming_soon_dlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Takes tenths of a point so that callers can pass integers: 220 gives 22 points.
QFont NoticeFont(int tenthsOfPoint) {
    QFont font(QStringLiteral("Trebuchet MS"));
    font.setPointSizeF(tenthsOfPoint / 10.0);
    return font;
}

} // namespace

CComingSoonDlg::CComingSoonDlg(std::u16string strVersion, CWnd *pParent)
    : CDialog(IDD, pParent), m_strVersion(std::move(strVersion)) {}

// Builds the widgets first and attaches them to the window members at the end. The version label
// stays empty here; OnInitDialog gives it its text.
void CComingSoonDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Corvane® Tagwright"));
    host->setAutoFillBackground(true);
    QPalette white = host->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    host->setPalette(white);

    auto *layout = new QVBoxLayout(host);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(host);
    const int side = host->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    // Without an application icon the style's information symbol stands in, at the same size.
    icon->setPixmap(QApplication::windowIcon().isNull()
                        ? host->style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side)
                        : QApplication::windowIcon().pixmap(side, side));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *version = new QLabel(host);
    top->addWidget(version, 1);
    layout->addLayout(top);
    auto *notice = new QLabel(QStringLiteral("This feature is coming soon."), host);
    // Changes only the text colour in a copy of the label's palette, so the black text set on the
    // host stays for the other label.
    QPalette blue = notice->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    notice->setPalette(blue);
    layout->addWidget(notice);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("OK"), host);
    ok->setDefault(true);
    // OK has no member of its own, so it gets just the control id that its click is reported
    // under.
    cvgui::SetControlId(ok, IDOK);
    auto *tryIt = new QPushButton(QStringLiteral("Try it"), host);
    buttons->addWidget(ok);
    buttons->addWidget(tryIt);
    layout->addLayout(buttons);

    m_staticVersion.SubclassWidget(version, IDC_VERSION, this);
    m_staticNotice.SubclassWidget(notice, IDC_NOTICE, this);
    // "Try it" carries IDCANCEL, and this class maps no command itself, so the base dialog handles
    // the click as a cancel. A caller that wants to go on must therefore look for IDCANCEL, not
    // for IDOK.
    m_btnTryIt.SubclassWidget(tryIt, IDCANCEL, this);
}

// Sets fonts and text through the members that CreateControls attached, so it relies on that
// having run. Each widget is checked first, and a missing one is skipped.
BOOL CComingSoonDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (auto *label = qobject_cast<QLabel *>(m_staticVersion.GetWidget())) {
        label->setFont(NoticeFont(220));
        label->setText(QString::fromStdU16String(m_strVersion));
    }
    if (QWidget *notice = m_staticNotice.GetWidget())
        notice->setFont(NoticeFont(240));
    return TRUE;
}
