// CImportVocabDialog: the two modes, browsing for a file (which becomes the next import's start), and Import
// Now between a redo marker and one undo entry around the document's vocabulary update.
#include "vocabweb/import_vocab_dialog.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/popups.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/undo.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/cv_utils.h"
#include "tagtrees/active_tree_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstring>

namespace {

// The dialog works in one of two modes that the opener picks through m_bFileMode before DoModal.
// OnInitDialog fills the controls and enables only the input of that mode, and OnBrowse can
// replace the path. OnOK turns the chosen input into one list of tagged sources and hands it to
// the document between a redo marker and an undo entry. Then it rebuilds the tag trees, redraws
// and closes; every earlier return leaves the dialog open with its input intact.
#define IMPORT_TITLES "Messages/Dialogs/Import Vocabulary/Titles/"
constexpr const char *kUndoText = "A Reorganization of CVAP/Globals/Undo-Redo/Update Vocabularies";
// The undo entry that redraws everything once the step is undone or redone.
constexpr int kRedrawEverything = 203;
// How the document's update tells a file (0) from a namespace URI to download (2).
constexpr std::uintptr_t kFileSource = 0, kUriSource = 2;

// Returns the widget after tagging it, so the call can sit inside addWidget. Each control here has
// been through Create before it gets to this point.
template <typename Control> QWidget *Named(Control &control, UINT id) {
    cvgui::SetControlId(control.GetWidget(), id);
    return control.GetWidget();
}

// Appends a tagged UTF-8 copy of the text, which CvMarkup_FreeKwAllocList frees with the list.
void AddSource(CV_KWLIST_STRUCT_T &list, const std::u16string &text, std::uintptr_t kind) {
    const std::string utf8 = cvplat::Utf16ToUtf8(text);
    // One byte more than the text leaves room for the closing zero, which the memcpy below does
    // not write: "abc" asks for 4 bytes and copies 3.
    auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(utf8.size() + 1), 1, "ivsr"));
    if (!copy)
        return;
    std::memcpy(copy, utf8.data(), utf8.size());
    // From here the list holds the copy as an integer key with its kind beside it, so nothing in
    // this function frees it.
    CvMarkup_ModifyKwList(&list, reinterpret_cast<std::uintptr_t>(copy), kind, CV_KW_APPEND, "ivsl");
}

} // namespace

// Only Browse needs an entry: Import Now and Cancel carry IDOK and IDCANCEL, which CDialog routes
// to its virtual handlers.
BEGIN_MESSAGE_MAP(CImportVocabDialog, CDialog)
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
END_MESSAGE_MAP()

CImportVocabDialog::CImportVocabDialog(CWnd *pParent) : CDialog(IDD, pParent) {}

CImportVocabDialog::~CImportVocabDialog() = default;

// Works in two passes: all controls are created first, then their widgets are tagged and placed in
// Qt layouts. The captions are starting texts, and OnInitDialog replaces both labels from the
// catalogue.
void CImportVocabDialog::CreateControls(QWidget *host) {
    host->setWindowTitle(QStringLiteral("Import a Vocabulary"));
    host->setMinimumWidth(460);
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    // An empty rectangle is enough, because the layouts below decide position and size.
    const RECT none{};
    m_wndFileLabel.Create(u"Vocabulary FileName:", kChild, none, this, IDC_FILE_LABEL);
    m_wndFile.Create(kChild, none, this, IDC_FILE);
    m_btnBrowse.Create(u"\u2026", kChild | BS_PUSHBUTTON, none, this, IDC_BROWSE);
    m_wndUrisLabel.Create(u"List of requested URIs", kChild, none, this, IDC_URIS_LABEL);
    m_wndUris.Create(kChild | WS_VSCROLL | LBS_NOTIFY, none, this, IDC_URIS);
    m_btnSubModules.Create(u"Fetch all sub-modules in this vocabulary", kChild | BS_AUTOCHECKBOX, none, this,
                           IDC_SUB_MODULES);
    m_btnImport.Create(u"&Import Now", kChild | BS_DEFPUSHBUTTON, none, this, IDOK);
    m_btnCancel.Create(u"&Cancel", kChild | BS_PUSHBUTTON, none, this, IDCANCEL);

    auto *layout = new QVBoxLayout(host);
    auto *file = new QGridLayout;
    file->addWidget(Named(m_wndFileLabel, IDC_FILE_LABEL), 0, 0, 1, 2);
    file->addWidget(Named(m_wndFile, IDC_FILE), 1, 0);
    file->addWidget(Named(m_btnBrowse, IDC_BROWSE), 1, 1);
    // The path field takes the spare width and the browse button keeps its own.
    file->setColumnStretch(0, 1);
    layout->addLayout(file);
    layout->addWidget(Named(m_wndUrisLabel, IDC_URIS_LABEL));
    layout->addWidget(Named(m_wndUris, IDC_URIS), 1);
    layout->addWidget(Named(m_btnSubModules, IDC_SUB_MODULES));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Named(m_btnImport, IDOK));
    buttons->addWidget(Named(m_btnCancel, IDCANCEL));
    layout->addLayout(buttons);
}

void CImportVocabDialog::DoDataExchange(CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FILE_LABEL, m_wndFileLabel);
    DDX_Control(pDX, IDC_FILE, m_wndFile);
    DDX_Control(pDX, IDC_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_URIS_LABEL, m_wndUrisLabel);
    DDX_Control(pDX, IDC_SUB_MODULES, m_btnSubModules);
    DDX_Control(pDX, IDOK, m_btnImport);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CImportVocabDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_wndFileLabel.SetWindowText(cvtext::Help(IMPORT_TITLES "File Name/Text as Help/File Path").c_str());
    m_wndUrisLabel.SetWindowText(cvtext::Help(IMPORT_TITLES "Uri List/Text as Help/Uri List").c_str());
    m_uris.ResetContent();
    // A null list leaves the box empty, and null keys are skipped. Row numbers can therefore
    // differ from key numbers: three keys with the second one null give two rows.
    if (m_pUris)
        for (int i = 0; i < m_pUris->count; ++i)
            if (const auto *uri = reinterpret_cast<const char *>(m_pUris->keys[i]))
                m_uris.AddString(cvplat::Utf8ToUtf16(uri).c_str());
    // Exactly one of the two inputs is live. The sub-modules box is left enabled in both modes,
    // since OnOK reads it for either.
    m_wndUris.EnableWindow(!m_bFileMode);
    m_wndFile.EnableWindow(m_bFileMode);
    m_btnBrowse.EnableWindow(m_bFileMode);
    m_wndFile.SetWindowText(m_bFileMode ? m_strFile.c_str() : u"");
    EnableToolTips();
    return TRUE;
}

void CImportVocabDialog::OnBrowse() {
    CFileDialog dialog(TRUE, nullptr, nullptr, 0,
                       u"Tag Vocabulary Files (*.cvtv,*.cvtvq,*.cvtvm)|*.cvtvm;*.cvtvq;*.cvtv|", this);
    dialog.m_title = cvtext::Label("Messages/Dialogs/File/Import Vocabulary/Titles/Import a Tag Vocabulary");
    if (dialog.DoModal() != IDOK)
        return;
    const std::u16string path = dialog.GetPathName();
    m_wndFile.SetWindowText(path.c_str());
    // The next import starts from the file chosen now.
    RefreshFolderInTrees(m_pDoc, CvDbE_GetAttractorList(kImportAttractor), path.c_str(), nullptr);
    // Saved at once rather than on import, so the chosen place is kept even if the user then
    // cancels.
    if (m_pDoc) {
        m_pDoc->SaveAttractorPaths();
        m_pDoc->SaveSettings();
    }
    UpdateData(FALSE);
}

void CImportVocabDialog::OnOK() {
    if (!m_pDoc)
        return;
    const int options = m_btnSubModules.GetCheck() == BST_CHECKED ? 1 : 0;
    // Starts empty and owns what AddSource appends, so each way out after the first append has to
    // free it.
    CV_KWLIST_STRUCT_T sources{0, 0, 1, nullptr, nullptr};
    if (m_bFileMode) {
        // Read from the control and not from m_strFile, so a typed path counts as well as a
        // browsed one.
        const std::u16string path = m_wndFile.GetWindowText();
        if (path.empty()) {
            MessageBoxW(
                GetSafeHwnd(),
                cvtext::Help("Messages/Dialog/ImportVocab/Strings/Error Notices/Please specify the path to the "
                             "vocabulary file")
                    .c_str(),
                cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Incorrect Input/Corvane Pixtrade")
                    .c_str(),
                MB_OK);
            return;
        }
        AddSource(sources, path, kFileSource);
    } else {
        // Every listed URI, whatever the list's selection.
        for (int i = 0; i < m_uris.GetCount(); ++i) {
            std::u16string uri;
            m_uris.GetText(i, uri);
            AddSource(sources, uri, kUriSource);
        }
    }
    CCorvaneDoc &doc = *m_pDoc;
    const std::u16string text = cvtext::Label(kUndoText);
    // Must come before the update. It gets the begin index and position by address, and the undo
    // entry below uses them again. Any result but 0 means the step was refused: the sources are
    // freed and the document is not updated.
    if (CvDbE_Redoolet(text.c_str(), &doc.m_UndoList.list, &doc.m_nUndoBeginIndex, &doc.m_nUndoPosition) != 0) {
        CvMarkup_FreeKwAllocList(&sources);
        return;
    }
    doc.UpdateVocabulary(&sources, options, "", 1);
    // Closes the step under the same text as the marker, once the update has made its changes.
    CvDbE_UndoEntry(text.c_str(), &doc.m_UndoList.list, doc.m_nUndoBeginIndex, &doc.m_nUndoPosition, kRedrawEverything,
                    0, 0, 0, 0, &doc.m_AdditionalUserNames);
    doc.RebuildTagTrees(1, &doc.m_AdditionalUserNames);
    CvMarkup_FreeKwAllocList(&sources);
    const CV_KWLIST_STRUCT_T &bases = doc.m_AdditionalUserNames;
    // Runs after the update and passes the first additional user name, or null when that list is
    // empty.
    CvDbE_ProcessPointers(doc.m_Languages[LANG_UI].utf8,
                          bases.count > 0 && bases.keys ? reinterpret_cast<const char *>(bases.keys[0]) : nullptr,
                          doc.m_strLoggedInUser.c_str());
    if (doc.m_pActiveTreeView)
        doc.m_pActiveTreeView->RedrawTapFromStart();
    EndDialog(IDOK);
}
