// Chooses a path in the platform's file or folder dialog the way the user does: once the dialog shows, the
// path is typed into its name field and Enter pressed, again until the dialog closes (it may still clear
// the field while it reads its folder, and the completer's list takes an Enter).
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace desktest {

inline void TypeUntilDialogCloses(QFileDialog *dialog, QLineEdit *name, const QString &path, int tries) {
    QTimer::singleShot(50, dialog, [=] {
        if (!dialog->isVisible() || tries == 0)
            return;
        if (name->text() != path) {
            name->setFocus();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, path);
        } else {
            if (QCompleter *completer = name->completer(); completer && completer->popup()->isVisible())
                completer->popup()->hide();
            QTest::keyClick(name, Qt::Key_Return);
        }
        TypeUntilDialogCloses(dialog, name, path, tries - 1);
    });
}

// Takes the path in the open dialog at once: written into its name field and accepted. selectFile()
// would not do: it leaves the field alone while the field has the keyboard focus, which the dialog may or
// may not have given it yet.
inline void AcceptFileDialog(QFileDialog *dialog, const std::filesystem::path &path) {
    const QString text = QString::fromStdString(path.string());
    if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
        name->setText(text);
    else
        dialog->selectFile(text);
    static_cast<QDialog *>(dialog)->accept();
}

// Types the path into the next file dialog; typed tells whether one showed. A null path cancels it.
inline void TypeIntoFileDialog(const std::filesystem::path &path, bool &typed, int tries = 750) {
    QTimer::singleShot(20, [path, &typed, tries] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            if (tries > 0)
                TypeIntoFileDialog(path, typed, tries - 1);
            return;
        }
        typed = true;
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        if (!name || path.empty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        TypeUntilDialogCloses(dialog, name, QString::fromStdString(path.string()), 100);
    });
}

} // namespace desktest
