// CXFolderDialog: a folders-only browser widget above the history row, and the access check of OK.
#include "library/xfolder_dialog.h"

#include "controls/dialog_buttons.h"
#include "document/catalogue_text.h"

#include "cvplatform/utf.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// OnOK sets the folder, in single quotes, between these two texts to form one message.
constexpr const char *kNotAccessible1 = "Messages/Dialogs/Choose Folder/Not Accessible/Part1 as help/The folder";
constexpr const char *kNotAccessible2 =
    "Messages/Dialogs/Choose Folder/Not Accessible/Part2 as help/is not accessible.";

// A folder this user may list and enter.
bool Accessible(const std::u16string &folder) {
    // Empty text, as from a cleared combo, is refused without asking the file system.
    if (folder.empty())
        return false;
    const std::string path = cvplat::Utf16ToUtf8(folder);
    struct stat status {};
    // stat follows symbolic links, so a link to a folder passes while a plain file or a missing
    // path fails. Both rights are needed: read lists the names, and execute lets the user reach
    // what lies below.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && ::access(path.c_str(), R_OK | X_OK) == 0;
}

// The folder joined with a name below it, with exactly one separator between them (also below "/").
std::u16string Below(std::u16string folder, const std::u16string &name) {
    // "/" with "pics" gives "/pics", and "/data" with "pics" gives "/data/pics". An empty folder
    // counts as the root.
    if (folder.empty() || folder.back() != u'/')
        folder += u'/';
    return folder + name;
}

} // namespace

// The OK button has an id of its own instead of IDOK, so this entry is what leads its click to
// OnOK.
BEGIN_MESSAGE_MAP(CXFolderDialog, CDialog)
ON_BN_CLICKED(IDC_TAKE_FOLDER, OnOK)
END_MESSAGE_MAP()

CXFolderDialog::CXFolderDialog(std::u16string initialFolder, DWORD flags, CWnd *pParent)
    : CDialog(IDD, pParent), m_strInitialFolder(std::move(initialFolder)), m_dwFlags(flags) {}

// The history combo is not made here. The row is kept in m_pHistoryRow so that OnInitDialog can
// put the combo between the label and the buttons.
void CXFolderDialog::CreateControls(QWidget *host) {
    auto *layout = new QVBoxLayout(host);
    // The browser lists folders only; its own name and type fields and buttons give way to the row below.
    m_pBrowser = new QFileDialog(host);
    // A QFileDialog is a separate window even when it has a parent; the plain widget flag makes it
    // a child that the layout can place.
    m_pBrowser->setWindowFlags(Qt::Widget);
    // A native dialog would have no child widgets to find, and the hiding below depends on them.
    m_pBrowser->setOption(QFileDialog::DontUseNativeDialog);
    m_pBrowser->setFileMode(QFileDialog::Directory);
    m_pBrowser->setOption(QFileDialog::ShowDirsOnly);
    if (!m_strInitialFolder.empty())
        m_pBrowser->setDirectory(QString::fromStdU16String(m_strInitialFolder));
    // These are the object names of widgets inside Qt's own dialog. A name that is not found is
    // skipped and its field simply stays.
    for (const char *name : {"fileNameLabel", "fileNameEdit", "fileTypeLabel", "fileTypeCombo"})
        if (QWidget *field = m_pBrowser->findChild<QWidget *>(QString::fromLatin1(name)))
            field->hide();
    if (auto *buttons = m_pBrowser->findChild<QDialogButtonBox *>())
        buttons->hide();
    layout->addWidget(m_pBrowser, 1);

    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Folder &name:"), host);
    cvgui::SetControlId(label, IDC_FOLDER_LABEL);
    row->addWidget(label);
    m_pHistoryRow = row;
    cvdlg::AddButton(host, row, IDC_TAKE_FOLDER, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, row, IDCANCEL, QStringLiteral("Cancel"));
    layout->addLayout(row);
}

BOOL CXFolderDialog::OnInitDialog() {
    if (!m_history.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, RECT{0, 0, 400, 24}, this, IDC_HISTORY))
        return FALSE;
    if (QWidget *combo = m_history.GetWidget()) {
        cvgui::SetControlId(combo, IDC_HISTORY);
        // Index 1 lies between the label and the OK button, and the stretch of 1 gives the combo
        // the row's spare width.
        if (m_pHistoryRow)
            m_pHistoryRow->insertWidget(1, combo, 1);
        // The label's mnemonic takes the user to the combo.
        if (auto *label = qobject_cast<QLabel *>(GetDlgItemWidget(IDC_FOLDER_LABEL)))
            label->setBuddy(combo);
    }
    CDialog::OnInitDialog();
    m_history.SetMaxHistoryItems(kMaxHistory);
    m_history.LoadHistory(u"FolderHistory", u"Folder");
    // The first history entry becomes the combo's text, which is what OnOK takes if the user picks
    // nothing else.
    if (m_history.Combo().GetCount() > 0) {
        std::u16string first;
        m_history.Combo().GetLBText(0, first);
        m_history.SetWindowText(first.c_str());
    }
    if (QWidget *dialog = GetDialogWidget())
        dialog->setWindowTitle(QString::fromStdU16String(m_strTitle.empty() ? u"Select Folder" : m_strTitle));

    if (m_pBrowser) {
        QObject::connect(m_pBrowser, &QFileDialog::currentChanged, m_pBrowser, [this](const QString &path) {
            if (path.isEmpty())
                return;
            const QFileInfo item(path);
            // Only the last part of the reported path is used and joined to the directory the
            // browser shows.
            Choose(Below(m_pBrowser->directory().absolutePath().toStdU16String(), item.fileName().toStdU16String()));
        });
        QObject::connect(m_pBrowser, &QFileDialog::directoryEntered, m_pBrowser,
                         [this](const QString &folder) { Choose(folder.toStdU16String()); });
        // Enter in the browser takes the folder as the OK button does; the browser itself stays.
        QObject::connect(m_pBrowser, &QFileDialog::finished, m_pBrowser, [this](int result) {
            // A QFileDialog hides itself when it finishes, on Escape as well as on Enter, so it is
            // shown again for either result before only an accepted one goes on to OnOK.
            m_pBrowser->setVisible(true);
            if (result == QDialog::Accepted)
                OnOK();
        });
    }
    // Qt emits activated only for a choice made by the user, so loading the history or setting the
    // text does not open a folder.
    if (QComboBox *combo = m_history.GetComboWidget())
        QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo,
                         [this](int index) { OpenHistoryEntry(index); });
    return TRUE;
}

// Keeps the stored folder and the combo's text the same, because OnOK reads the text and not
// m_strFolder.
void CXFolderDialog::Choose(const std::u16string &folder) {
    m_strFolder = folder;
    m_history.SetWindowText(folder.c_str());
}

void CXFolderDialog::OpenHistoryEntry(int index) {
    std::u16string folder;
    // The order matters: the index is tested before the lookup, and the lookup fills the folder
    // that the last two tests examine.
    if (index < 0 || m_history.Combo().GetLBText(index, folder) < 0 || folder.empty() || !Accessible(folder))
        return;
    if (m_pBrowser)
        m_pBrowser->setDirectory(QString::fromStdU16String(folder));
    Choose(folder);
}

void CXFolderDialog::OnOK() {
    const std::u16string folder = m_history.GetWindowText();
    // A refused folder leaves the dialog open and the history unsaved, so the user can correct the
    // text and press OK again.
    if (!Accessible(folder)) {
        const std::u16string text =
            cvtext::Help(kNotAccessible1) + u" '" + folder + u"' " + cvtext::Help(kNotAccessible2);
        MessageBoxW(GetSafeHwnd(), text.c_str(), u"Corvane", MB_OK | MB_ICONWARNING);
        return;
    }
    m_history.SaveHistory(TRUE);
    // The folder that was checked and kept in the history is the one taken, also when it was typed.
    m_strFolder = folder;
    EndDialog(IDOK);
}
