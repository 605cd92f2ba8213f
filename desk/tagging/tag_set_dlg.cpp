// CTagSetDlg: its template, the category list, the file chooser and the checks that come before OK.
#include "tagging/tag_set_dlg.h"

#include "controls/confirm_changes_dlg.h"
#include "controls/dialog_buttons.h"
#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "library/file_name.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

BEGIN_MESSAGE_MAP(CTagSetDlg, CDialog)
ON_BN_CLICKED(CTagSetDlg::IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

namespace {

// The values are indexes into the header's texts array, so a name can change but its number can't
// without reading or writing another field.
enum HeaderField {
    kTitle = 0,
    kAuthor = 1,
    kDescription = 2,
    kImageUrl = 3,
    kUri = 4,
    kPrefix = 5,
    kChecksum = 6,
    kCategory = 7
};

// These are paths into the text catalogue, not the labels themselves. Their order doesn't matter,
// as FillCategoryCombo sorts the labels after looking them up.
constexpr const char *kCategoryKeys[] = {
    "Messages/Panes/Tagset/Category Items/Personal",
    "Messages/Panes/Tagset/Category Items/Photography",
    "Messages/Panes/Tagset/Category Items/Places",
    "Messages/Panes/Tagset/Category Items/Industry",
    "Messages/Panes/Tagset/Category Items/Consumer Reports",
    "Messages/Panes/Tagset/Category Items/Print Media",
    "Messages/Panes/Tagset/Category Items/Manufacturing",
    "Messages/Panes/Tagset/Category Items/Hobbies",
    "Messages/Panes/Tagset/Category Items/Fine Art",
    "Messages/Panes/Tagset/Category Items/Music",
    "Messages/Panes/Tagset/Category Items/Places.Countries.Cities",
};

// Frees the text and clears the caller's pointer through the reference, so a second call does
// nothing. The local variable is there because CvMarkup_Free takes the address of a void pointer.
void FreeText(char16_t *&text) {
    if (text) {
        void *block = text;
        CvMarkup_Free(&block);
        text = nullptr;
    }
}

// An empty text leaves the field as it was: the dialog never clears a particular.
void TakeText(char16_t *&field, const std::u16string &text) {
    if (text.empty())
        return;
    // The new copy is complete before the old text is freed. The extra character stays zero and
    // ends the text.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "tshd"));
    std::copy(text.begin(), text.end(), copy);
    FreeText(field);
    field = copy;
}

QString Q(const std::u16string &text) {
    return QString::fromStdU16String(text);
}

QLabel *Label(QWidget *host, const char *text) {
    return new QLabel(QString::fromUtf8(text), host);
}

// Compares without regard to ASCII case, so "Trips.CVTS" passes for ".cvts". The extension has to
// be given in lower case and with its dot, because only the one found in the path is converted.
bool EndsWithExtension(const std::u16string &path, std::u16string_view extension) {
    std::u16string found = CFileName(path).GetExtension();
    std::transform(found.begin(), found.end(), found.begin(),
                   [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; });
    return found == extension;
}

} // namespace

CTagSetDlg::CTagSetDlg(int nMode, CWnd *pParent) : CDialog(IDD, pParent), m_nMode(nMode) {}

// Builds the controls in Qt. The host owns them as their parent, so nothing is deleted here. The
// control ids are what the other methods find them by, so a control without one couldn't be read
// or filled. The window title is a default that OnInitDialog replaces for three of the modes.
void CTagSetDlg::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("New Tag Set"));
    auto *layout = new QVBoxLayout(host);
    layout->addWidget(Label(host, "Filename:"));
    auto *fileRow = new QHBoxLayout;
    auto *file = new QLineEdit(host);
    file->setAlignment(Qt::AlignRight);
    file->setMinimumWidth(320);
    cvgui::SetControlId(file, IDC_FILE);
    fileRow->addWidget(file, 1);
    auto *browse = new QPushButton(QString::fromUtf8("\u2026"), host);
    // Qt makes an auto-default button the one that Enter presses while it has the focus; switched
    // off here, Enter stays with OK.
    browse->setAutoDefault(false);
    browse->setFixedWidth(32);
    cvgui::SetControlId(browse, IDC_BROWSE);
    fileRow->addWidget(browse);
    layout->addLayout(fileRow);
    layout->addWidget(Label(host, "Title:"));
    auto *title = new QLineEdit(host);
    cvgui::SetControlId(title, IDC_TITLE);
    layout->addWidget(title);
    layout->addWidget(Label(host, "Category:"));
    auto *category = new QComboBox(host);
    // With no free typing, a category read back is one of the labels in the list.
    category->setEditable(false);
    cvgui::SetControlId(category, IDC_CATEGORY);
    layout->addWidget(category);
    layout->addWidget(Label(host, "Author:"));
    auto *author = new QLineEdit(host);
    cvgui::SetControlId(author, IDC_AUTHOR);
    layout->addWidget(author);
    layout->addWidget(Label(host, "Description:"));
    auto *description = new QPlainTextEdit(host);
    description->setFixedHeight(64);
    cvgui::SetControlId(description, IDC_DESCRIPTION);
    layout->addWidget(description);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cvdlg::AddButton(host, buttons, IDOK, QStringLiteral("OK"))->setDefault(true);
    cvdlg::AddButton(host, buttons, IDCANCEL, QStringLiteral("Cancel"));
    layout->addLayout(buttons);
}

// The path is the only field exchanged with a member. The particulars go between the controls and
// the header through ControlText and SetControlText.
void CTagSetDlg::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILE, m_strPath);
}

// Reads a control by its id, whichever of the three widget types it is. A list without a selection
// and an unknown id both give an empty text, which TakeText then treats as no change.
std::u16string CTagSetDlg::ControlText(int id) const {
    QWidget *w = GetDlgItemWidget(id);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().toStdU16String();
    if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        return text->toPlainText().toStdU16String();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentIndex() >= 0 ? combo->currentText().toStdU16String() : std::u16string();
    return {};
}

void CTagSetDlg::SetControlText(int id, const char16_t *text) {
    // The particulars come from shared files: they show as plain text.
    const QString value = text ? QString::fromStdU16String(text) : QString();
    QWidget *w = GetDlgItemWidget(id);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(value);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        plain->setPlainText(value);
}

BOOL CTagSetDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetControlText(IDC_FILE, m_strPath.c_str());
    QWidget *host = GetWidget();
    if (m_nMode == kSaveAs && host)
        host->setWindowTitle(QStringLiteral("Save the Current TagSet As"));
    else if (m_nMode == kCreateEmpty && host)
        host->setWindowTitle(QStringLiteral("Create a New Empty TagSet"));
    else if (m_nMode == kSaveSearch && host)
        host->setWindowTitle(QStringLiteral("Save the Current Search Query"));
    // When the particulars of an existing file are edited, the file itself is fixed: its path can
    // be read and copied, but neither typed over nor chosen anew.
    if (m_nMode == kEditSet || m_nMode == kEditSearch) {
        if (auto *file = qobject_cast<QLineEdit *>(GetDlgItemWidget(IDC_FILE)))
            file->setReadOnly(true);
        if (QWidget *browse = GetDlgItemWidget(IDC_BROWSE))
            browse->setEnabled(false);
    }
    // The list has to be filled before the header is shown, since the header's category is looked
    // up among its items and filling ends by clearing the selection.
    FillCategoryCombo();
    if (m_pHeader) {
        SetControlText(IDC_TITLE, m_pHeader->texts[kTitle]);
        if (auto *combo = qobject_cast<QComboBox *>(GetDlgItemWidget(IDC_CATEGORY))) {
            // The first label that begins with the category, from the second item on and the first last.
            const QString category = m_pHeader->texts[kCategory] ? Q(m_pHeader->texts[kCategory]) : QString();
            int found = -1;
            const int n = combo->count();
            // With 11 items k runs from 1 to 11, and k % 11 gives 1 to 10 and then 0. An empty
            // category is ruled out because every label begins with an empty text. With no items
            // the loop doesn't run, so there is no division by zero.
            for (int k = 1; k <= n && found < 0 && !category.isEmpty(); ++k)
                if (combo->itemText(k % n).startsWith(category, Qt::CaseInsensitive))
                    found = k % n;
            // If nothing matched, found is still -1, which leaves the list without a selection.
            combo->setCurrentIndex(found);
        }
        SetControlText(IDC_AUTHOR, m_pHeader->texts[kAuthor]);
        SetControlText(IDC_DESCRIPTION, m_pHeader->texts[kDescription]);
    }
    if (auto *ok = qobject_cast<QPushButton *>(GetDlgItemWidget(IDOK)); ok && !m_strOkCaption.empty())
        ok->setText(Q(m_strOkCaption));
    if (auto *cancel = qobject_cast<QPushButton *>(GetDlgItemWidget(IDCANCEL)); cancel && !m_strCancelCaption.empty())
        cancel->setText(Q(m_strCancelCaption));
    return TRUE;
}

void CTagSetDlg::FillCategoryCombo() {
    auto *combo = qobject_cast<QComboBox *>(GetDlgItemWidget(IDC_CATEGORY));
    if (!combo)
        return;
    QStringList labels;
    for (const char *key : kCategoryKeys)
        labels << Q(cvtext::Label(key));
    // Sorted after the lookup, so the order follows the labels as shown and not the catalogue
    // keys.
    labels.sort(Qt::CaseInsensitive);
    combo->clear();
    combo->addItems(labels);
    // Adding items to an empty list makes Qt select the first one. Clearing that means a category
    // the user never chose can't get into the header.
    combo->setCurrentIndex(-1);
}

void CTagSetDlg::OnBrowse() {
    const bool search = m_nMode == kSaveSearch;
    // The chooser serves the three modes that name a new file; in all others the button does
    // nothing.
    if (m_nMode != kSaveAs && m_nMode != kCreateEmpty && !search)
        return;
    CFileDialog dialog(search ? TRUE : FALSE, search ? u"cvsq" : u"cvts",
                       search ? u"Corvane Search File" : u"NewTagSet", 0,
                       search ? u"Saved Search File (*.cvsq)|*.cvsq|Saved Search Files(*.cvsq)|*.cvsq|"
                              : u"TagSet File (*.cvts)|*.cvts|",
                       this);
    dialog.m_title =
        cvtext::Label(search ? "Messages/Dialogs/File/Save Saved Search/Titles/Specify a Saved Search Destination File"
                             : "Messages/Dialogs/File/Open Tagset File/Titles/Open a TagSet");
    if (dialog.DoModal() != IDOK)
        return;
    UpdateData(FALSE);
    // The choice goes into the control alone. m_strPath changes in OnOkClicked, so cancelling the
    // dialog leaves it as it was.
    SetControlText(IDC_FILE, dialog.GetPathName().c_str());
}

// Checks the path, opens the file, and only then changes the header and closes the dialog. Each
// failed check returns early with the dialog still open and the header and m_strPath untouched, so
// the user can correct the entry.
void CTagSetDlg::OnOkClicked() {
    std::u16string path = ControlText(IDC_FILE);
    if (path.empty()) {
        MessageBoxW(
            GetSafeHwnd(),
            cvtext::Help("Messages/Errors/Generic/File path required/Text as Help/Please enter the file path").c_str(),
            nullptr, MB_OK);
        return;
    }
    // The extension is added to what was typed, not put in place of another: "Trips" becomes
    // "Trips.cvts" and "Trips.txt" becomes "Trips.txt.cvts". This comes before the test for an
    // existing file, so that the test sees the final name.
    if (m_nMode == kCreateEmpty && !EndsWithExtension(path, u".cvts"))
        path += u".cvts";
    else if (m_nMode == kSaveSearch && !EndsWithExtension(path, u".cvsq"))
        path += u".cvsq";
    if (m_nMode == kCreateEmpty || m_nMode == kSaveSearch) {
        const CFileName name(path);
        if (name.Exists()) {
            CConfirmChangesDlg ask(this);
            ask.m_bHideCheckBox = TRUE;
            ask.m_strTitle = cvtext::Label("Messages/Errors/File Exists Overwrite/Title/File Already Exists");
            ask.m_strQuestion = u"'" + path + u"' " +
                                cvtext::Help("Messages/Errors/File Exists Overwrite/Question/Text as Help/is a file "
                                             "that already exists.\r\nDo you want to overwrite it?");
            // Any answer other than OK goes back to the dialog, where another name can be entered.
            if (ask.DoModal() != IDOK)
                return;
        } else if (name.GetDrive().empty()) {
            const std::u16string title =
                cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade");
            MessageBoxW(GetSafeHwnd(),
                        cvtext::Help("Messages/Errors/Generic/Full Path Needed/Text as Help/Please provide a full path "
                                     "name to the file")
                            .c_str(),
                        title.c_str(), MB_OK);
            return;
        }
    }
    // A missing file is made empty; an existing one is opened for writing and left as it is.
    const int fd = ::open(cvplat::Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Opening doubles as the test that the path can be written, which is why the descriptor is
    // closed again unused on success.
    if (fd < 0) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/Generic/Failed to create the new Tag Set file/Text as Help/Failed to "
                                 "create the new Tag Set file.")
                        .c_str(),
                    nullptr, MB_OK);
        return;
    }
    ::close(fd);
    // The header is optional. If there is one, its texts are replaced in place, so whoever set the
    // pointer sees the new values after OK.
    if (m_pHeader) {
        TakeText(m_pHeader->texts[kAuthor], ControlText(IDC_AUTHOR));
        TakeText(m_pHeader->texts[kDescription], ControlText(IDC_DESCRIPTION));
        TakeText(m_pHeader->texts[kTitle], ControlText(IDC_TITLE));
        TakeText(m_pHeader->texts[kCategory], ControlText(IDC_CATEGORY));
        // A new file is not the published set the header may describe; editing a set's particulars keeps
        // what names it.
        if (m_nMode != kEditSet && m_nMode != kEditSearch)
            for (HeaderField field : {kChecksum, kImageUrl, kUri, kPrefix})
                FreeText(m_pHeader->texts[field]);
    }
    // The stored path includes any extension added above, so it can differ from the text in the
    // control.
    m_strPath = path;
    EndDialog(IDOK);
}
