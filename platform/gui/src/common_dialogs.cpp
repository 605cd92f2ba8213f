// File and folder choosers over QFileDialog (Qt's own dialog, so that tests can drive it).
#include "cvplatformgui/dialogs.h"

#include <QFileDialog>

namespace {

// A null window, or one without a widget, gives a dialog without a parent.
QWidget *ParentWidget(CWnd *wnd) {
    return wnd ? wnd->GetWidget() : nullptr;
}

} // namespace

// Null strings become empty ones, and DoModal leaves the matching QFileDialog setting alone for
// those.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd *pParentWnd)
    : m_bOpen(bOpenFileDialog), m_defExt(lpszDefExt ? lpszDefExt : u""), m_fileName(lpszFileName ? lpszFileName : u""),
      m_flags(dwFlags), m_filter(lpszFilter ? lpszFilter : u""), m_pParent(pParentWnd) {}

QStringList CFileDialog::ConvertFilter(std::u16string_view filter) {
    // "Description|pattern;pattern|...||": pairs separated by '|', ended by an empty field.
    QStringList fields = QString::fromStdU16String(std::u16string(filter)).split(QLatin1Char('|'));
    QStringList result;
    // "Maps|*.a;*.b|All|*||" splits into six fields and gives "Maps (*.a *.b)" and "All (*)"; the
    // pair of empty fields then ends the loop. A last description without a partner field is never
    // read.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString description = fields[i];
        const QString patterns = fields[i + 1].trimmed();
        if (description.isEmpty() && patterns.isEmpty())
            break;
        if (patterns.isEmpty())
            continue;
        QStringList list = patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : list)
            p = p.trimmed();
        // Both values go into one arg call, so a "%2" inside a description is not taken for a
        // placeholder.
        result << QStringLiteral("%1 (%2)").arg(description, list.join(QLatin1Char(' ')));
    }
    return result;
}

INT_PTR CFileDialog::DoModal() {
    QFileDialog dialog(ParentWidget(m_pParent));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Several files can be chosen only when opening with OFN_ALLOWMULTISELECT. Saving asks before
    // overwriting only when OFN_OVERWRITEPROMPT is set, hence the reversed test below.
    if (m_bOpen)
        dialog.setFileMode((m_flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    else
        dialog.setOption(QFileDialog::DontConfirmOverwrite, (m_flags & OFN_OVERWRITEPROMPT) == 0);
    if (!m_defExt.empty())
        dialog.setDefaultSuffix(QString::fromStdU16String(m_defExt));
    const QStringList filters = ConvertFilter(m_filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!m_title.empty())
        dialog.setWindowTitle(QString::fromStdU16String(m_title));
    // Set before the file name, so that a bare name is selected in this directory.
    if (!m_initialDir.empty())
        dialog.setDirectory(QString::fromStdU16String(m_initialDir));
    if (!m_fileName.empty())
        dialog.selectFile(QString::fromStdU16String(m_fileName));
    // Cancelling returns before m_paths is cleared, so the paths of an earlier accepted run
    // remain.
    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    m_paths.clear();
    for (const QString &path : dialog.selectedFiles())
        m_paths.push_back(path.toStdU16String());
    return m_paths.empty() ? IDCANCEL : IDOK;
}

// With several files chosen this is the first one; before an accepted run it is empty.
std::u16string CFileDialog::GetPathName() const {
    return m_paths.empty() ? std::u16string() : m_paths.front();
}

// m_path is both the starting folder and the result. It changes only when a folder is accepted, so
// a cancelled dialog leaves the caller's path as it was.
INT_PTR CXTBrowseDialog::DoModal() {
    QFileDialog dialog(ParentWidget(m_pParent), QString::fromStdU16String(m_title), QString::fromStdU16String(m_path));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (m_ulFlags & BIF_NOTRANSLATETARGETS)
        dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    m_path = dialog.selectedFiles().front().toStdU16String();
    return IDOK;
}
