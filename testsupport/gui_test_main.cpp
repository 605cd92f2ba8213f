// Runs the GUI tests on Qt's offscreen platform with one font resolution, so that they need no display
// and measure text the same way everywhere.
#include <QApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// A critical message from the GUI layer (a message box nobody answered) fails the running test.
void FailOnCritical(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        ADD_FAILURE() << "Qt: " << message.toStdString();
    else if (type == QtWarningMsg && !message.contains(QLatin1String("propagateSizeHints")))
        fprintf(stderr, "Qt warning: %s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_FONT_DPI", "96", 1);
    QApplication app(argc, argv);
    qInstallMessageHandler(FailOnCritical);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
