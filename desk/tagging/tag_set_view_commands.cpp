// CTagSetView's commands: saving the active set, saving it under a new name, creating an empty set,
// importing a set file, editing a set's particulars, taking a set off the list and the forum's search.
#include "tagging/tag_set_view.h"

#include "cvmarkup/memory.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvstore/active_tree.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/tree_presentation.h"
#include "cvweb/cvweb.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "tagging/tag_set_dlg.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_view.h"

namespace {

// These are catalogue keys for cvtext::Label, not the words shown on the buttons.
constexpr const char *kSaveCaption = "Messages/App Usage/Next Steps/Button Captions/Save";
constexpr const char *kCreateCaption = "Messages/App Usage/Next Steps/Button Captions/Create";
constexpr const char *kDoneCaption = "Messages/App Usage/Next Steps/Button Captions/Done";
constexpr const char *kCancelCaption = "Messages/App Usage/Next Steps/Button Captions/Cancel";
// Index into the header's texts; EditProperties reads the title from index 0 of the same array.
constexpr int kAuthorField = 1;

// An empty author leaves the header's text untouched. Otherwise the header takes ownership of a
// new block, to be released later with FreeHeader.
void SetAuthor(CV_TAGSET_HEADER_T &header, const std::u16string &author) {
    if (author.empty())
        return;
    // The extra element is the terminator, already zero from the allocation: a three-letter name
    // takes four elements, of which three are copied.
    auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(author.size() + 1, sizeof(char16_t), "tshd"));
    std::copy(author.begin(), author.end(), copy);
    // The old block is freed through a local void pointer, so the slot holds a stale address until
    // the assignment below replaces it.
    if (char16_t *&old = header.texts[kAuthorField]) {
        void *block = old;
        CvMarkup_Free(&block);
    }
    header.texts[kAuthorField] = copy;
}

} // namespace

// --- Saving -------------------------------------------------------------------------------------------------

void CTagSetView::OnUpdateSaveTagSet(CCmdUI *pCmdUI) {
    // With several sets open the tree belongs to no single file, so plain Save is offered only for
    // one set with changes.
    pCmdUI->Enable(CvDb_WasActiveTreeChanged() && m_tagSets.CountSelected() == 1);
}

void CTagSetView::OnSaveTagSet() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // A tree without a file gets a default one in the user's data folder. The path is kept in the
    // document, so later saves go to the same place.
    if (doc->m_strActiveTreePath.empty())
        doc->m_strActiveTreePath = cvplat::Utf8ToUtf16((cvplat::UserDataFolder() / "CvDesk.cvts").string());
    doc->SaveActiveTree(doc->m_strActiveTreePath.c_str());
}

void CTagSetView::OnSaveTagSetAs() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // This header belongs to the method and the dialog edits it in place, so each way out after
    // the dialog must free it.
    CV_TAGSET_HEADER_T header{};
    CTagSetDlg dlg(CTagSetDlg::kSaveAs);
    dlg.m_pHeader = &header;
    CTagSetButton *current = m_tagSets.GetCurrentButton();
    if (!doc->m_strActiveTreePath.empty() && current) {
        // The dialog works on copies of the button's texts, so cancelling leaves the open set's
        // particulars as they were.
        CTagSetTabCtrl::CopySetInfo(&header, &current->m_header);
        dlg.m_strPath = doc->m_strActiveTreePath;
    } else {
        SetAuthor(header, DefaultAuthor());
        m_tagSets.MakeNewTagSetPath(dlg.m_strPath);
    }
    dlg.m_strOkCaption = cvtext::Label(kSaveCaption);
    dlg.m_strCancelCaption = cvtext::Label(kCancelCaption);
    if (dlg.DoModal() != IDOK) {
        CTagSetTabCtrl::FreeHeader(&header);
        return;
    }
    // A changed path means a new file with its own button; an unchanged one updates the current
    // button and writes over the same file.
    if (dlg.m_strPath != doc->m_strActiveTreePath) {
        CTagSetButton *button = nullptr;
        m_tagSets.ShowSetButton(dlg.m_strPath, &button, &header);
        // The dialog's particulars are the new file's, whatever the file held before.
        if (button) {
            // CopySetInfo replaces only the texts its source has, so the old ones are freed first.
            // Otherwise a description read from an overwritten file would survive beside the new
            // title.
            CTagSetTabCtrl::FreeHeader(&button->m_header);
            CTagSetTabCtrl::CopySetInfo(&button->m_header, &header);
            m_tagSets.FormatTooltip(button);
        }
        // The button must carry its particulars by now, since GetHeaderFor finds what a file is
        // written with by its path. ResetButtons follows the save because it forgets the current
        // file, and the new path is set last.
        doc->SaveActiveTree(dlg.m_strPath.c_str());
        m_tagSets.ResetButtons();
        if (button)
            doc->m_strActiveTreePath = button->m_strPath;
    } else if (current) {
        CTagSetTabCtrl::CopySetInfo(&current->m_header, &header);
        doc->SaveActiveTree(doc->m_strActiveTreePath.c_str());
        m_tagSets.FormatTooltip(current);
    }
    CTagSetTabCtrl::FreeHeader(&header);
    // The list and the tabs are rebuilt for either outcome, because the dialog may have brought a
    // new path or a new category.
    m_tagSets.RebuildFileList();
    m_tagSets.ShowCategory(TRUE);
    LayoutChooser();
}

// --- New and imported sets ----------------------------------------------------------------------------------

void CTagSetView::OnCreateEmptyTagSet() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The offer to save comes before the dialog, while the tree still holds the old set, and so it
    // is made even if the dialog is then cancelled.
    m_tagSets.AskToSaveChanges();
    CV_TAGSET_HEADER_T header{};
    CTagSetDlg dlg(CTagSetDlg::kCreateEmpty);
    dlg.m_pHeader = &header;
    m_tagSets.MakeNewTagSetPath(dlg.m_strPath);
    SetAuthor(header, DefaultAuthor());
    dlg.m_strOkCaption = cvtext::Label(kCreateCaption);
    dlg.m_strCancelCaption = cvtext::Label(kCancelCaption);
    if (dlg.DoModal() != IDOK) {
        CTagSetTabCtrl::FreeHeader(&header);
        return;
    }
    CTagSetButton *button = nullptr;
    m_tagSets.ShowSetButton(dlg.m_strPath, &button, &header);
    CTagSetTabCtrl::FreeHeader(&header);
    if (!button)
        return;
    // The tree is emptied under its root, which stays, so that the save below writes a set without
    // tags.
    if (CActiveTreeView *tree = doc->m_pActiveTreeView)
        if (const HTREEITEM root = tree->m_TreeCtrl.GetRootItem())
            CvDbu_ClearSubTree(&tree->m_TreeCtrl, root, 1, 1, 1,
                               doc->m_pTagTreeView ? &doc->m_pTagTreeView->m_tree : nullptr, nullptr);
    m_tagSets.m_nCurrent = button->m_nIndex;
    // The file is written before OpenTagSet reads it back, and it joins the list only after that.
    doc->SaveActiveTree(button->m_strPath.c_str());
    // The old set's path goes first: opening the new one must not offer to save the emptied tree over it.
    m_tagSets.ResetButtons();
    m_tagSets.OpenTagSet(button, TRUE);
    m_tagSets.AddFileToList(button);
    LayoutChooser();
}

void CTagSetView::OnImportTagSet() {
    CFileDialog dialog(TRUE, nullptr, nullptr, 0, u"TagSet File (*.cvts)|*.cvts|", this);
    dialog.m_title = u"Import a TagSet";
    if (dialog.DoModal() == IDOK)
        m_tagSets.ImportTagSetFile(dialog.GetPathName());
    // An imported set may name a category that has no tab yet, so the tabs are rebuilt. This also
    // runs after a cancel.
    m_tagSets.ShowCategory(TRUE);
    LayoutChooser();
}

// --- Particulars --------------------------------------------------------------------------------------------

void CTagSetView::OnUpdateEditTagSetProperties(CCmdUI *pCmdUI) {
    // The same test picks the set in OnEditTagSetProperties, so the command is enabled exactly
    // when it has a set to edit.
    pCmdUI->Enable(SoleOpenButton() != nullptr);
}

void CTagSetView::OnUpdatePublishTagSet(CCmdUI *pCmdUI) {
    // Publishing has no handler yet.
    pCmdUI->Enable(FALSE);
}

void CTagSetView::OnEditTagSetProperties() {
    EditProperties(SoleOpenButton());
}

void CTagSetView::OnEditMenuSetProperties() {
    CTagSetButton *button = m_tagSets.GetMenuButton();
    // The menu's greying is checked again here, because saving writes the tree into the set's file
    // and must not put another set's tags there.
    if (button && button == SoleOpenButton())
        EditProperties(button);
}

// Unlike Save As, the dialog is given the button's own header, not a copy. A null button, as when
// no single set is open, ends the call quietly.
void CTagSetView::EditProperties(CTagSetButton *button) {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc || !button)
        return;
    m_tagSets.m_nCurrent = button->m_nIndex;
    CTagSetDlg dlg(CTagSetDlg::kEditSet);
    dlg.m_pHeader = &button->m_header;
    dlg.m_strPath = button->m_strPath;
    dlg.m_strOkCaption = cvtext::Label(kDoneCaption);
    dlg.m_strCancelCaption = cvtext::Label(kCancelCaption);
    if (dlg.DoModal() != IDOK)
        return;
    // An empty title leaves the caption as it was, so the button does not go blank.
    if (const char16_t *title = button->m_header.texts[0]; title && *title) {
        button->m_strCaption = title;
        button->SetCaption(title);
    }
    if (dlg.m_strPath != button->m_strPath)
        button->m_strPath = dlg.m_strPath;
    m_tagSets.FormatTooltip(button);
    // The save comes after the path and particulars are in the button, because GetHeaderFor looks
    // them up by the path being written.
    doc->SaveActiveTree(button->m_strPath.c_str());
    m_tagSets.ShowCategory(TRUE);
    LayoutChooser();
}

// --- Removal, the forum -------------------------------------------------------------------------------------

void CTagSetView::OnRemoveFromList() {
    // The index is the one stored by the last right press. FALSE takes the set off the list and
    // leaves its file where it is.
    m_tagSets.DeleteTagSetFile(m_tagSets.m_nMenuButton, FALSE);
}

void CTagSetView::OnRemoveAndDelete() {
    m_tagSets.DeleteTagSetFile(m_tagSets.m_nMenuButton, TRUE);
}

void CTagSetView::OnSearchTagSetsOnline() {
    CCorvaneDoc *doc = GetCorvaneDoc();
    if (!doc)
        return;
    // The forum's own host, whatever path its configured base has.
    const std::string base = CCvWebApp::GetForumBaseUrl();
    // The search for the path starts past the scheme's own slashes. With "http" the separator is
    // found at 4, so it begins at 7; from the start it would stop at the slash at 5.
    const std::size_t scheme = base.find("://");
    const std::size_t path = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
    // A base with no path, or with no scheme at all, is used whole; otherwise it is cut just
    // before the first slash of the path.
    const std::string origin = path == std::string::npos ? base : base.substr(0, path);
    const std::u16string address = cvplat::Utf8ToUtf16(origin + "/forum/search.php?");
    // Zero counts as success; any other result tells the user that the browser did not start.
    if (doc->OpenUrl(u"open", address.c_str()) != 0) {
        const std::u16string title =
            cvtext::Label("Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error");
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/Generic/Failed to start Internet Explorer/Text as Help/Corvane "
                                 "Pixtrade failed to start the web browser")
                        .c_str(),
                    title.c_str(), MB_OK);
    }
}
