// Every command the running program handles is within a user's reach. The handled commands are read from
// the message maps of the main frame, the document and every window of the panes; the reachable ones from
// the menu bar, the tool bars with their drop-downs, the context menus the panes open on a right click
// over a loaded strip, and the keys, in each work mode.
#include "all_tags_items.h"
#include "menu_pick.h"
#include "running_frame.h"
#include "tagging_fixture.h"

#include "controls/tag_button.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/string_properties.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/kardle_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/search_whack.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "res/thumbstrip_commands.h"
#include "shell/child_frm.h"
#include "tagging/tag_bag_view.h"
#include "tagging/tag_set_view.h"
#include "tagtrees/tag_prop_view.h"
#include "tagtrees/tag_tree_view.h"
#include "tree_view_items.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <typeinfo>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The work modes, as the Modes bar and Ctrl+1..8 switch them.
constexpr UINT kModes[] = {33019, 33011, 33008, 33200, 33010, 33007, 33012, 33020, 33183};

// The panes of the frame, each shown in turn.
constexpr int kPaneIds[] = {
    kPanePreview,    kPaneEmbeddedTagsChart, kPaneTapInterface, kPaneOrganizeFiles, kPaneEmbeddedTagsTree,
    kPaneKardle,     kPaneThumbStrip,        kPaneAllTagsTree,  kPaneTagBag,        kPaneTagSetChooser,
    kPaneStatistics, kPaneTagSetTree,        kPaneLibrary,      kPaneSearch,        kPaneTagProperties,
    kPaneImport};

// Commands only the program sends itself, each with who sends it.
const std::map<UINT, const char *> kSentByTheProgram = {
    {33077, "the document's paste of tag-set nodes sends it to the TagSet tree (CCorvaneDoc, tagging)"},
    {33087, "a right click on a row of the chart's general group (CMetaDataView's grouped item window)"},
    {33088, "a right click on a tag or region row of the chart (CMetaDataView's grouped item window)"},
};

// Handled commands no place offers on purpose, each with why.
const std::map<UINT, const char *> kOfferedNowhere = {
    {103, "the library's handler does nothing (CFolderView)"},
    {663, "the document's toggle of a search-requests pane that nothing fills; View > Search shows the Search pane"},
    {1019, "the TAP's help, which F1 opens; the tab row's handler does nothing (CTabView)"},
    {1021, "the Import pane's handler does nothing and no control sends it (CImportView)"},
    {1319, "a label of the memory-card pane, whose click does nothing (CKardleView)"},
    {1480, "the Import pane's Fetch Files Now button, hidden and disabled; its handler does nothing (CImportView)"},
    {1657, "its handler does nothing (CPictureView)"},
    {2072, "the memory-card pane's bypass button, hidden in every state; its handler does nothing (CKardleView)"},
    {32858, "the library's handler does nothing (CFolderView)"},
    {32860, "the library's handler does nothing (CFolderView)"},
    {32883, "its handler does nothing (CTagTreeView, CActiveTreeView)"},
    {32953, "the library's handler does nothing (CFolderView)"},
    {32955, "flips the library-folders-only setting without showing it; the file tree menu's own items show library "
            "folders only (CFolderView)"},
    {32965, "the library's handler only reads the tree's item (CFolderView)"},
    {32967, "the library's handler does nothing (CFolderView)"},
    {33041, "a developer's routine: the forum login of a test account from the environment"},
    {33042, "a developer's routine: every tree drawn again"},
    {33114, "retiring a button, which the TAP's retire command does by calling the handler; no text names it"},
    {33116, "bringing a retired button back, which nothing asks for; no text names it"},
    {33164, "the backup dialog, which Tools > Backup (33161) opens"},
    {33169, "it chooses a file and writes nothing; the All Tags pane's Save saves a vocabulary"},
    {33184, "its handler does nothing (the tag trees and the metadata tree)"},
    {33242, "retiring the TAP's button, which no menu or text names (CTabView)"},
    {33288, "publishing a tag set, whose handler does nothing (CTagSetView)"},
    {33302, "the tag-set commands, whose handlers do nothing in the Embedded Tags Tree (CMetadataTreeView)"},
    {57671, "the help's contents, which Help > Help Contents (57667) opens"},
};

std::string ClassName(const std::type_info &type) {
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : type.name();
    std::free(name);
    return text;
}

// A handled command, or a family of them that one ON_COMMAND_RANGE entry handles (the panes by id, the pane
// shortcuts, the themes), which a place reaches when it offers any of its ids: not every id of a family's
// span is a command (663-689 holds the pane ids and the gaps between them).
using Handled = std::pair<UINT, UINT>;

struct Reach {
    // Handled command -> the classes whose maps handle it.
    std::map<Handled, std::set<std::string>> handled;
    // Kind of place -> the command ids it offers.
    std::map<std::string, std::set<UINT>> reached;
    std::set<const cvgui::MessageMap *> seenMaps;

    void AddMap(const cvgui::MessageMap *map, const std::string &owner) {
        for (; map && seenMaps.insert(map).second; map = map->base ? map->base() : nullptr)
            for (const cvgui::MessageMapEntry *e = map->entries; e && e->kind != cvgui::MapKind::End; ++e)
                // A control's notification other than a click carries its code and is no command.
                if (e->kind == cvgui::MapKind::Command && e->message == 0)
                    handled[{e->firstId, e->lastId}].insert(owner);
    }
    // Items of a menu and its sub-menus, after the menu's own preparation as it opens.
    void AddMenu(QMenu *menu, const std::string &kind) {
        if (!menu)
            return;
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->menu())
                AddMenu(action->menu(), kind);
            else if (!action->isSeparator() && action->isVisible())
                if (const std::optional<UINT> id = cvgui::CommandIdOf(action))
                    reached[kind].insert(*id);
        }
    }
    bool Reached(Handled command) const {
        for (const auto &[kind, ids] : reached)
            if (ids.lower_bound(command.first) != ids.upper_bound(command.second))
                return true;
        return false;
    }
    // Whether a handled command, or family, starts at the id and no place offers it.
    bool HandledAndUnreached(UINT id) const {
        for (const auto &[command, owners] : handled)
            if (command.first == id && !Reached(command))
                return true;
        return false;
    }
    // The first ids of the handled commands no place reaches, but for those named as offered nowhere or
    // sent by the program.
    std::set<UINT> Unreached() const {
        std::set<UINT> ids;
        for (const auto &[command, owners] : handled)
            if (!Reached(command) && !kSentByTheProgram.count(command.first) && !kOfferedNowhere.count(command.first))
                ids.insert(command.first);
        return ids;
    }
    // One line for each handled command of the ids: its id or span, text and handling classes.
    std::string Describe(const std::set<UINT> &ids) const {
        std::string text;
        for (const auto &[command, owners] : handled) {
            if (!ids.count(command.first))
                continue;
            text += "\n  " + std::to_string(command.first);
            if (command.second != command.first)
                text += "-" + std::to_string(command.second);
            text += " " + cvplat::Utf16ToUtf8(cvres::CommandText(command.first)) + " (";
            for (const std::string &owner : owners)
                text += owner + " ";
            text.back() = ')';
        }
        return text;
    }
};

class CommandReach : public desktest::TapRunningFrame {
protected:
    void SetUp() override {
        TapRunningFrame::SetUp();
        // Questions a right click or a mode change asks are answered no.
        cvgui::SetMessageBoxHook([](std::u16string_view, std::u16string_view, UINT) { return IDNO; });
        ASSERT_TRUE(dir_.ok());
    }
    void TearDown() override {
        cvgui::SetMessageBoxHook({});
        TapRunningFrame::TearDown();
    }

    // The maps of every window of the frame as it stands now.
    void CollectHandled() {
        reach_.AddMap(frame_.GetMessageMap(), ClassName(typeid(frame_)));
        reach_.AddMap(doc_.GetMessageMap(), ClassName(typeid(doc_)));
        for (QWidget *widget : Window()->findChildren<QWidget *>())
            if (CWnd *wnd = CWnd::FromWidget(widget))
                reach_.AddMap(wnd->GetMessageMap(), ClassName(typeid(*wnd)));
    }

    // What the menu bar, the bars, their drop-downs, the pane buttons and the keys offer now.
    void CollectFixedPlaces() {
        for (QAction *action : Window()->menuBar()->actions())
            reach_.AddMenu(action->menu(), "menu bar");
        for (QToolBar *bar : Window()->findChildren<QToolBar *>()) {
            if (bar->isHidden())
                continue;
            // A bar's buttons are tool buttons over the command's action.
            for (QToolButton *button : bar->findChildren<QToolButton *>()) {
                QAction *action = button->defaultAction();
                if (const std::optional<UINT> id = cvgui::CommandIdOf(action); id && action->isVisible())
                    reach_.reached["tool bars"].insert(*id);
                reach_.AddMenu(button->menu(), "tool bar drop-downs");
            }
        }
        for (QWidget *widget : Window()->findChildren<QWidget *>()) {
            // A pane's own push buttons and check boxes send their ids.
            if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->isHidden()) {
                if (CWnd *wnd = CWnd::FromWidget(widget); wnd && wnd->GetDlgCtrlID())
                    reach_.reached["pane buttons"].insert(wnd->GetDlgCtrlID());
                // A pane's dialog names its controls by id without a window object each.
                else if (const UINT id = cvgui::GetControlId(widget); id && button->isVisible())
                    reach_.reached["pane buttons"].insert(id);
            }
            for (QAction *action : widget->actions())
                if (const std::optional<UINT> id = cvgui::AcceleratorIdOf(action))
                    reach_.reached["keys"].insert(*id);
        }
        for (QAction *action : Window()->actions())
            if (const std::optional<UINT> id = cvgui::AcceleratorIdOf(action))
                reach_.reached["keys"].insert(*id);
    }

    // While the walk runs, a pop-up menu that opens is noted as a context menu and closed, and a dialog
    // that opens is closed unanswered.
    void StartCloser() {
        closer_.setInterval(5);
        QObject::connect(&closer_, &QTimer::timeout, [this] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                reach_.AddMenu(menu, "context menus");
                menu->close();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        closer_.start();
    }

    void RightClick(QWidget *widget, QPoint at) {
        QPointer<QWidget> guard(widget);
        QTest::mousePress(widget, Qt::RightButton, Qt::NoModifier, at);
        if (guard)
            QTest::mouseRelease(widget, Qt::RightButton, Qt::NoModifier, at);
        // A menu that a notification opens later opens here.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Each pane in turn brought to the front, with a right click on every shown window of it, on the first
    // row of every list and tree in it, and on the strip's first item.
    void CollectContextMenus() {
        for (int pane : kPaneIds) {
            frame_.OnShowPane(static_cast<UINT>(pane));
            QCoreApplication::processEvents();
            CWnd *host = frame_.GetPaneHost(pane);
            if (!host || !host->GetWidget() || !host->GetWidget()->isVisible())
                continue;
            if (pane == kPaneThumbStrip)
                RightClickStrip();
            // The test's document has no install folder, which the file trees take their roots' icons
            // from: they are filled here as the program fills them.
            if (pane == kPaneLibrary && doc_.m_pFolderView)
                FillFileTree(doc_.m_pFolderView->GetFileTreeView());
            if (pane == kPaneOrganizeFiles && doc_.m_pFileSystemView)
                FillFileTree(doc_.m_pFileSystemView->FolderTreeView());
            RightClickShown(host->GetWidget());
            RightClickTagTreeNodes(pane);
            // The library shows its folders as a list, as the file system's tree or by episodes, each
            // with a menu of its own.
            if (pane == kPaneLibrary && doc_.m_pFolderView) {
                for (UINT view : {CFolderView::ID_SHOW_FILE_SYSTEM_TREE, CFolderView::ID_ORGANIZE_INTO_SESSIONS,
                                  CFolderView::ID_SHOW_FOLDER_LIST}) {
                    doc_.m_pFolderView->SendMessage(WM_COMMAND, view, 0);
                    QCoreApplication::processEvents();
                    RightClickShown(host->GetWidget());
                }
            }
            // The Search pane's modes each have a bar of their own and their own windows to right-click.
            if (pane == kPaneSearch && doc_.m_pWhackSearchView) {
                // The task panel's groups open as a click on their headers opens them.
                CXTPTaskPanel &panel = doc_.m_pWhackSearchView->GetTaskPanel();
                for (int group = 0; group < panel.GetGroupCount(); ++group)
                    if (CXTPTaskPanelGroup *shown = panel.FindGroup(group))
                        shown->SetExpanded(TRUE);
                for (int mode : {CWhackSearchView::kModeTagButtons, CWhackSearchView::kModeStructured,
                                 CWhackSearchView::kModeSimple}) {
                    doc_.m_pWhackSearchView->SwitchMode(mode);
                    QCoreApplication::processEvents();
                    CollectFixedPlaces();
                    RightClickShown(host->GetWidget());
                }
            }
            // The memory-card pane's menu button opens a menu that follows the pane's state: one for a card
            // that waits for a decision, one while a card syncs, one while the pane waits for a card. The
            // menu is built as the button builds it, in each state, without running the pane there.
            if (pane == kPaneKardle && doc_.m_pKardleView) {
                CKardleView &kardle = *doc_.m_pKardleView;
                const int state = kardle.m_paneState;
                KARDLE_CARD *const card = kardle.m_pCard;
                KARDLE_CARD decision{};
                for (int shown : {int(CKardleView::kDecision), int(CKardleView::kSyncCardOut),
                                  int(CKardleView::kWaitingForCard), int(CKardleView::kEventSetup)}) {
                    kardle.m_paneState = shown;
                    kardle.m_pCard = shown == CKardleView::kDecision ? &decision : card;
                    CMenu menu;
                    kardle.BuildAdvancedMenu(menu);
                    reach_.AddMenu(menu.GetQMenu(), "context menus");
                }
                kardle.m_paneState = state;
                kardle.m_pCard = card;
            }
            CollectLibraryPanePlaces(pane);
        }
    }
    // Places of the library's panes that show only in a state the walk does not otherwise meet: the file
    // trees' menus for a monitored library folder (built for a representative record, as a right click on
    // such a folder builds them), a saved search's menu, and the Translation Help page of the Tag Properties
    // pane in a holding-buffer language, whose "Use" buttons then show.
    void CollectLibraryPanePlaces(int pane) {
        ShellItemData folder;
        folder.kind = kShellCatalogueFolder;
        folder.path = cvplat::Utf8ToUtf16((dir_.path() / "pictures").string());
        folder.name = u"pictures";
        folder.folderIndex = 1;
        folder.flags = CV_FOLDER_MONITORED;
        std::unique_ptr<CMenu> menu;
        if (pane == kPaneLibrary && doc_.m_pFolderView)
            menu = doc_.m_pFolderView->BuildFileTreeMenu(&folder);
        if (pane == kPaneOrganizeFiles && doc_.m_pFileSystemView)
            menu = doc_.m_pFileSystemView->BuildTreeMenu(&folder);
        if (menu)
            reach_.AddMenu(menu->GetQMenu(), "context menus");
        if (pane == kPaneSearch && doc_.m_pWhackSearchView) {
            // An empty file is a saved search just made, without particulars yet.
            const fs::path file = dir_.path() / "walk.cvsq";
            ASSERT_TRUE(cvtest::WriteFile(file, ""));
            CTagSetButton *button = nullptr;
            doc_.m_pWhackSearchView->GetSavedSearch().GetTabs().ShowSetButton(cvplat::Utf8ToUtf16(file.string()),
                                                                              &button, nullptr);
            ASSERT_NE(button, nullptr);
            QCoreApplication::processEvents();
            if (QWidget *shown = button->GetWidget(); shown->isVisible())
                RightClick(shown, shown->rect().center());
        }
        if (pane == kPaneTagProperties && doc_.m_pTagPropView) {
            // Dog holds a friendly name in a holding buffer, which the Translation Help page then offers.
            CvDb_ChangeFriendlyStringA(desktest::TaggingData::Node(data_.dog), "Chien", "temp1", 0, 0, "friendly_name",
                                       0, nullptr, nullptr, nullptr);
            CTagPropView &properties = *doc_.m_pTagPropView;
            if (CXTPTaskPanelGroup *group = properties.GetTaskPanel().FindGroup(CTagPropView::kGroupTranslation))
                group->SetExpanded(TRUE);
            properties.ShowNodeProperties(desktest::TaggingData::Data(data_.dog), 1, 1);
            CTagPropHelp &translation = properties.m_pageTranslation;
            CComboBox &languages = translation.GetLanguages();
            for (int i = 0; i < languages.GetCount(); ++i)
                if ((languages.GetItemData(i) & 7) == 0) {
                    languages.SetCurSel(i);
                    translation.OnLanguageChange();
                }
            QCoreApplication::processEvents();
            CollectFixedPlaces();
        }
    }
    // The media bar, which the Preview shows while a sound or video file is the focus file, and the
    // Preview's menu over a subregion of the focus picture, built as a right click on the region builds it.
    void CollectMediaAndRegionPlaces() {
        frame_.ShowMediaToolbar(TRUE);
        CollectFixedPlaces();
        frame_.ShowMediaToolbar(FALSE);
        if (CPictureCtrl *focus = doc_.m_pPictureView ? doc_.m_pPictureView->GetFocusCtrl() : nullptr) {
            CMenu menu;
            menu.CreatePopupMenu();
            focus->BuildContextMenu(menu, TRUE);
            reach_.AddMenu(menu.GetQMenu(), "context menus");
        }
    }
    // The tag trees' menus follow the node under the pointer: a tab of the user's own, a tag that waits for
    // acceptance, and the tab again with a node on the node clipboard, which brings the paste choices.
    void RightClickTagTreeNodes(int pane) {
        CTagTreeCtrl *tree = nullptr;
        if (pane == kPaneAllTagsTree && doc_.m_pTagTreeView) {
            tree = &doc_.m_pTagTreeView->m_tree;
            if (!desktest::TaggingData::Find(*tree, data_.animals))
                desktest::FillAllTags(*tree, data_);
        } else if (pane == kPaneTagSetTree && doc_.m_pActiveTreeView) {
            tree = &doc_.m_pActiveTreeView->m_TreeCtrl;
        }
        if (!tree || !tree->GetWnd())
            return;
        auto rightClick = [&](std::uint32_t keyword) { RightClickNode(*tree, keyword); };
        rightClick(data_.animals);
        perTreenode *fox = desktest::TaggingData::Node(data_.fox);
        fox->node_flags |= CV_NF_DISCOVERED;
        rightClick(data_.fox);
        fox->node_flags &= ~CV_NF_DISCOVERED;
        CV_KWLIST_STRUCT_T &clipboard = doc_.m_ClipboardNodes.list;
        clipboard.count = 0;
        CvMarkup_ModifyKwList(&clipboard, desktest::TaggingData::Data(data_.paris), 0, CV_KW_APPEND, "test");
        doc_.m_nClipboardSource = pane == kPaneAllTagsTree ? CV_TREE_ALL_TAGS : CV_TREE_ACTIVE;
        doc_.m_nClipboardMode = 1;
        rightClick(data_.animals);
        clipboard.count = 0;
    }
    // A right click on the keyword's item in the tree, when the tree shows it.
    void RightClickNode(CTagTreeCtrl &tree, std::uint32_t keyword) {
        HTREEITEM item = desktest::TaggingData::Find(tree, keyword);
        if (!item || !tree.GetWnd())
            return;
        tree.EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT r{};
        QAbstractItemView *view = tree.GetWnd()->GetTreeView();
        if (tree.GetWnd()->GetItemRect(item, &r, TRUE))
            RightClick(view->viewport(),
                       QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2) - view->viewport()->pos());
    }
    static void FillFileTree(CShellTreeView &files) {
        if (files.GetTreeView() && files.GetTreeView()->model()->rowCount() == 0)
            files.FillRoot(fs::path(CV_INSTALL_DIR) / "filesystem");
    }
    // A right click on every shown window under the pane's, and on the first row of every list and tree.
    void RightClickShown(QWidget *pane) {
        std::vector<QPointer<QWidget>> targets;
        for (QWidget *widget : pane->findChildren<QWidget *>())
            if (widget->isVisible() && CWnd::FromWidget(widget))
                targets.emplace_back(widget);
        for (const QPointer<QWidget> &widget : targets) {
            if (!widget || !widget->isVisible())
                continue;
            // A window may be the list or tree itself.
            QList<QAbstractItemView *> views = widget->findChildren<QAbstractItemView *>();
            if (auto *self = qobject_cast<QAbstractItemView *>(widget.data()))
                views.append(self);
            for (QAbstractItemView *view : views)
                if (view->isVisible() && view->model() && view->model()->rowCount() > 0)
                    RightClick(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
            if (widget && widget->isVisible())
                RightClick(widget, widget->rect().center());
        }
    }

    // Two pictures in the strip, the first selected and shown in the Preview.
    void LoadPictures() {
        const fs::path folder = dir_.path() / "pictures";
        if (!fs::exists(folder / "b.jpg")) {
            fs::create_directories(folder);
            ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", (folder / "a.jpg").string()}).exitCode, 0);
            // Both hold a city, a text parameter for the Embedded Tags panes' menus, whichever comes first in
            // the strip.
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-photoshop:City=Paris",
                                   (folder / "a.jpg").string()})
                          .exitCode,
                      0);
            fs::copy_file(folder / "a.jpg", folder / "b.jpg");
        }
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pThumbnailView && doc_.m_pPictureView; }));
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = &strip;
        strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return strip.GetFileCount() == 2 && strip.m_loading == 0; }));
        strip.SetItemSelection(0, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        doc_.m_pPictureView->m_focusIndex = 0;
        doc_.m_pPictureView->OpenFocusItem();
        // The read-ahead settles before anything moves the strip's items under it.
        cvtest::SpinUntil([&] {
            for (CPictureCtrl &slot : doc_.m_pPictureView->m_slots) {
                CSingleLock hold(&slot.slotMutex, TRUE);
                if (!slot.path.empty() && !slot.loaded)
                    return false;
            }
            return true;
        });
    }

    // Right-clicks the strip's first item.
    void RightClickStrip() {
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        const RECT r = ThumbCellRect(strip.Metrics(), 0);
        RightClick(strip.GridWidget()->viewport(),
                   QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2 - strip.m_scrollPos));
    }
    std::vector<std::u16string> StripNames() {
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        std::vector<std::u16string> names;
        for (int i = 0; i < strip.GetFileCount(); ++i)
            names.push_back(strip.GetThumbItem(i)->m_name);
        return names;
    }
    // The Preview bar's button and its drop-down.
    QToolButton *PreviewDropDownButton(UINT id) {
        auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPanePreview));
        if (!host || !host->GetToolBar())
            return nullptr;
        for (QToolButton *button : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
            if (cvgui::CommandIdOf(button->defaultAction()) == id)
                return button;
        return nullptr;
    }
    QMenu *PreviewDropDown(UINT id) {
        QToolButton *button = PreviewDropDownButton(id);
        return button ? button->menu() : nullptr;
    }

    // The screen with the pop-up menu that the step opens, saved to the test's artefacts (on a real X
    // server, as the user sees it); the menu is then closed.
    static void ShotOfMenu(const std::function<void()> &open, const std::string &name) {
        bool shot = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || shot)
                return;
            emit menu->aboutToShow();
            QCoreApplication::processEvents();
            fs::create_directories(kArtefacts);
            shot = menu->screen()->grabWindow(0).save(QString::fromStdString((kArtefacts / name).string()));
            menu->close();
        });
        poll.start(50);
        open();
        EXPECT_TRUE(cvtest::SpinUntil([&] { return shot; })) << name;
    }

    // The Embedded Tags panes over a picture that holds a city and the tapped Dog, in a tagging mode: the
    // tree's menus open on the city and on its value, and the chart's on its rows once the city is charted.
    struct EmbeddedTags {
        HTREEITEM city = nullptr, paris = nullptr;
        // The city's node, which outlives the tree's items.
        LPARAM cityNode = 0;
    };
    EmbeddedTags TagPictureForEmbeddedTags() {
        EmbeddedTags shown;
        frame_.SendMessage(WM_COMMAND, 33011, 0);
        QCoreApplication::processEvents();
        LoadPictures();
        if (HasFatalFailure())
            return shown;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        QCoreApplication::processEvents();
        // The focus file's tags reach its tree once the Preview has read the file.
        const auto findParis = [&] {
            CMetadataTreeCtrl &shownTree = doc_.m_pMetadataTreeView->CurrentTree();
            shown.paris = desktest::FindText(shownTree, shownTree.GetRootItem(), u"Paris");
            return shown.paris != nullptr;
        };
        cvtest::SpinUntil(findParis);
        // Dog tapped on the TAP's first tab, the Animals.
        CTabView &tap = *doc_.m_pTabView;
        CTagButton *dog = nullptr;
        for (int i = 0; i < tap.m_nButtonCount && !dog; ++i)
            if (CTagButton *b = tap.GetButton(i);
                b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(data_.dog))
                dog = b;
        EXPECT_NE(dog, nullptr) << "Dog on the TAP";
        if (dog) {
            // A tap neither numbers the buttons nor finishes the file, which would move the Preview on.
            doc_.m_nAutoNavigationButtons = 0;
            doc_.m_bAutoFinish = 0;
            tap.SendMessage(CTabView::ButtonPressMessage(), static_cast<WPARAM>(dog->m_nIndex), 0);
            EXPECT_TRUE(cvtest::SpinUntil([&] {
                CMetadataTreeCtrl &shownTree = doc_.m_pMetadataTreeView->CurrentTree();
                return desktest::TaggingData::Find(shownTree, data_.dog) != nullptr;
            }));
        }
        // The tree's items as they stand after the tap.
        cvtest::SpinUntil(findParis);
        CMetadataTreeCtrl &tree = doc_.m_pMetadataTreeView->CurrentTree();
        shown.city = shown.paris ? tree.GetParentItem(shown.paris) : nullptr;
        EXPECT_NE(shown.city, nullptr) << "the picture's city in the tree";
        if (shown.city)
            shown.cityNode = static_cast<LPARAM>(tree.GetItemData(shown.city));
        // The city charted, as the tree's "Show in Embedded Tags Chart" charts it.
        if (shown.city)
            doc_.m_pMetaDataView->ShowTagInChart(shown.cityNode);
        doc_.m_pMetaDataView->RefreshChart();
        return shown;
    }
    // The picture's city in the tree, or its value: the tree may be drawn again after a tap, so the item is
    // looked up afresh until the shown pane has laid it out.
    void RightClickTreeItem(bool city) {
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        QCoreApplication::processEvents();
        CMetadataTreeCtrl *tree = nullptr;
        RECT r{};
        bool found = false;
        ASSERT_TRUE(cvtest::SpinUntil([&] {
            tree = &doc_.m_pMetadataTreeView->CurrentTree();
            HTREEITEM item = desktest::FindText(*tree, tree->GetRootItem(), u"Paris");
            if (item && city)
                item = tree->GetParentItem(item);
            found = item != nullptr;
            if (!item)
                return false;
            tree->EnsureVisible(item);
            return tree->GetWnd()->GetItemRect(item, &r, TRUE) != FALSE;
        })) << (found ? "the item is not laid out" : "no city in the focus file's tree");
        RightClick(tree->GetWnd()->GetTreeView()->viewport(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // The first row of the chart's group, right-clicked once the mouse rests over it; false when the chart
    // shows none.
    bool RightClickChartRow(int group) {
        frame_.OnShowPane(kPaneEmbeddedTagsChart);
        QCoreApplication::processEvents();
        CWndDirectUI &items = doc_.m_pMetaDataView->GetItemWindow();
        CDirectUIGroup *rows = nullptr;
        if (!cvtest::SpinUntil([&] {
                rows = items.GetGroup(group);
                if (!rows || rows->GetItemCount() == 0)
                    doc_.m_pMetaDataView->RefreshChart();
                return rows && rows->GetItemCount() > 0;
            }))
            return false;
        QWidget *w = items.GetWidget();
        w->repaint();
        QCoreApplication::processEvents();
        const RECT &r = rows->GetItem(0)->m_rcItem;
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2 - items.GetScrollPos());
        desktest::Hover(w, at);
        RightClick(w, at);
        return true;
    }
    // The chart's list-item and tag menus, and the tree's on a text parameter and on its value.
    void CollectEmbeddedTagsMenus() {
        const EmbeddedTags shown = TagPictureForEmbeddedTags();
        ASSERT_FALSE(HasFatalFailure());
        if (shown.city) {
            RightClickTreeItem(true);
            RightClickTreeItem(false);
        }
        for (int group : {int(CMetaDataView::kGeneralGroup), int(CMetaDataView::kTagGroup)})
            EXPECT_TRUE(RightClickChartRow(group)) << "a row in the chart's group " << group;
    }
    // The commands that the pane shortcut keys send to their panes' views.
    void CollectPaneShortcuts() {
        for (int pane : kPaneIds)
            for (UINT key = 33321; key <= 33339; ++key)
                if (reach_.reached["keys"].count(key))
                    if (const UINT id = CMainFrame::PaneShortcutCommand(pane, key))
                        reach_.reached["pane shortcuts"].insert(id);
    }

    void Walk() {
        Window()->resize(1500, 950);
        StartCloser();
        // Tabs and buttons in the TAP, tags in the trees, as a user who tags has them.
        fs::create_directories(dir_.path() / "vocabulary");
        ShowTapPane(data_, dir_.path() / "vocabulary");
        ASSERT_FALSE(HasFatalFailure());
        CollectEmbeddedTagsMenus();
        ASSERT_FALSE(HasFatalFailure());
        for (UINT mode : kModes) {
            frame_.SendMessage(WM_COMMAND, mode, 0);
            QCoreApplication::processEvents();
            // A mode may empty the strip: each starts from the same two pictures.
            LoadPictures();
            ASSERT_FALSE(HasFatalFailure());
            DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
            QCoreApplication::processEvents();
            CollectHandled();
            CollectFixedPlaces();
            CollectContextMenus();
            CollectMediaAndRegionPlaces();
        }
        CollectTaggingPaneMenus();
        CollectPaneShortcuts();
    }

    // The tagging panes' menus in the states that show their items: the TAP's tab and button menus with Dog
    // tapped into the shown file and pinned, the buttontab Birds' tab menu, a value button's
    // menu and the paste popup over clipboard lines and an indented tree; a TagBag button of a tab's tag; a
    // listed tag set's button; the Search pane's palette and section buttons.
    void CollectTaggingPaneMenus() {
        const auto settle = [] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        frame_.OnShowPane(kPaneTapInterface);
        settle();
        ASSERT_NE(doc_.m_pTabView, nullptr);
        CTabView &tap = *doc_.m_pTabView;
        // A tap neither numbers the buttons nor finishes the file.
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoFinish = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        const auto tabOf = [&](const char16_t *text) {
            for (int i = 0; i < tap.m_tabs.GetItemCount(); ++i)
                if (tap.m_tabs.GetItemText(i) == text)
                    return i;
            return -1;
        };
        const auto showTab = [&](int tab) {
            tap.m_tabs.SetCurSel(tab);
            tap.m_nCurrentTab = tab;
            doc_.CollectTabButtons(tab, 1, 1, 0);
            settle();
        };
        const auto slotOf = [&](std::uint32_t keyword) {
            for (int i = 0; i < tap.m_nButtonCount; ++i)
                if (CTagButton *b = tap.GetButton(i);
                    b && b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(keyword))
                    return i;
            return -1;
        };
        const auto tabMenu = [&](int tab) {
            tap.m_nMenuTab = tab;
            if (CMenu *menu = tap.BuildTabMenu())
                reach_.AddMenu(menu->GetQMenu(), "context menus");
        };
        const auto rightClickButton = [&](int slot) {
            tap.SendMessage(CTabView::ButtonRightClickMessage(), static_cast<WPARAM>(slot), 0);
            settle();
        };
        const int animals = tabOf(u"Animals");
        ASSERT_GE(animals, 0);
        showTab(animals);
        ASSERT_GE(slotOf(data_.dog), 0);
        tap.SendMessage(CTabView::ButtonPressMessage(), static_cast<WPARAM>(slotOf(data_.dog)), 0);
        settle();
        // The tap moves on to the next tab.
        showTab(animals);
        ASSERT_GE(slotOf(data_.dog), 0);
        tap.m_nFocusButton = slotOf(data_.dog);
        tap.SendMessage(WM_COMMAND, CTabView::ID_PIN_BUTTON, 0);
        settle();
        rightClickButton(slotOf(data_.dog));
        tabMenu(animals);
        BOOL created = FALSE;
        tap.GoToTabOfNode(desktest::TaggingData::Node(data_.birds), FALSE, nullptr, TRUE, &created);
        const int birds = tabOf(u"Birds");
        ASSERT_GE(birds, 0);
        showTab(birds);
        tabMenu(birds);
        // A value button: Owl's button carrying a value of a parameter.
        const int owl = slotOf(data_.owl);
        ASSERT_GE(owl, 0);
        static const char16_t value[] = u"blue";
        tap.GetButton(owl)->m_nodeData = reinterpret_cast<LPARAM>(value) | 1;
        rightClickButton(owl);
        tap.GetButton(owl)->m_nodeData = desktest::TaggingData::Data(data_.owl);
        for (const char16_t *text : {u"Lion\n\tCub\nTiger\n", u"Lion\nTiger\nBear\n"}) {
            ASSERT_TRUE(cvgui::ClipboardPort::SetText(text));
            reach_.AddMenu(tap.BuildPasteMenu()->GetQMenu(), "context menus");
        }
        cvgui::ClipboardPort::SetText(u"");

        // The TagBag: Animals, whose tag heads a tab.
        frame_.OnShowPane(kPaneTagBag);
        settle();
        ASSERT_NE(doc_.m_pTagBagView, nullptr);
        CTagBagView &bag = *doc_.m_pTagBagView;
        int next = 1;
        bag.SetButton(nullptr, &next, desktest::TaggingData::Data(data_.animals), u"Animals",
                      CTagBagView::kKindExisting, FALSE, nullptr, 0, TRUE, nullptr);
        bag.OnButtonRightClick(0, 0);
        settle();
        bag.PopulateButtons(0, 0);

        // The TagSet Chooser: the TagSet tree saved as a set and listed.
        frame_.OnShowPane(kPaneTagSetChooser);
        settle();
        ASSERT_NE(doc_.m_pTagSetView, nullptr);
        CTagSetTabCtrl &sets = doc_.m_pTagSetView->GetTagSets();
        const fs::path set = dir_.path() / "walk.cvts";
        ASSERT_EQ(doc_.SaveActiveTree(cvplat::Utf8ToUtf16(set.string()).c_str()), 0);
        doc_.m_strTagSetList = cvplat::Utf8ToUtf16(set.string());
        sets.m_strFileList = doc_.m_strTagSetList;
        sets.LoadFileList();
        settle();
        for (int i = 0; i < sets.m_nButtonCount; ++i)
            if (sets.GetButton(i)->m_bInUse) {
                doc_.m_pTagSetView->SendMessage(CTagSetTabCtrl::RightClickMessage(), static_cast<WPARAM>(i), 0);
                settle();
                break;
            }

        // The Search pane's tag buttons: a palette button, and Dog chosen into the All section.
        frame_.OnShowPane(kPaneSearch);
        settle();
        ASSERT_NE(doc_.m_pWhackSearchView, nullptr);
        doc_.m_pWhackSearchView->SwitchMode(CWhackSearchView::kModeTagButtons);
        settle();
        CSearchWhack &whack = doc_.m_pWhackSearchView->GetSearchWhack();
        const auto rightPressFirst = [&](int pool, const std::function<void(int)> &press) {
            const auto &buttons = whack.GetPool(pool);
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i]->m_bInUse) {
                    press(static_cast<int>(i));
                    settle();
                    return;
                }
        };
        // A catalogued picture carrying Dog: the search's tree lists its tags, and the row's tabs show them
        // in the palette.
        const auto keywordOf = [](const char *name, const char *vocabulary) {
            return CvDbE_LookUpKeyword(name, CvDbs_GetRoot((std::string(CV_VOCABULARY_BASE) + vocabulary).c_str()), 0,
                                       0, 1);
        };
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), "walk.jpg", '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, data_.dog, 0, 0, 0);
        CvMarkup_AugmentTags(&tags, keywordOf("DateTimeOriginal", "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 1600000000, 0);
        CvMarkup_AugmentTags(&tags, keywordOf("ctime", "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 1600000000, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        whack.OnHome();
        CTagTabCtrl &row = whack.GetTabCtrl();
        for (int i = 0; i < row.GetItemCount() && std::none_of(whack.GetPool(0).begin(), whack.GetPool(0).end(),
                                                               [](const auto &b) { return b->m_bInUse; });
             ++i) {
            RECT rect{};
            if (row.GetItemRect(i, &rect))
                QTest::mouseClick(row.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                                  QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
            settle();
        }
        rightPressFirst(0, [&](int i) { whack.OnButtonRightPress(static_cast<WPARAM>(i), 0); });
        whack.AddSearchButton(desktest::TaggingData::Data(data_.dog), nullptr, 1, 0, 1, 0, 1, 0, 0, nullptr);
        settle();
        rightPressFirst(1, [&](int i) { whack.OnSectionRightPress(static_cast<WPARAM>(i), 1); });
    }

    cvtest::TempDir dir_{"cvreach"};
    Reach reach_;
    QTimer closer_;
    desktest::TaggingData data_;
};

TEST_F(CommandReach, EveryHandledCommandIsReachable) {
    Walk();
    ASSERT_FALSE(HasFatalFailure());
    std::size_t families = 0;
    for (const auto &[command, owners] : reach_.handled)
        families += command.first != command.second;
    std::printf("handled commands: %zu (%zu of them families of ids)\n", reach_.handled.size(), families);
    for (const auto &[kind, ids] : reach_.reached)
        std::printf("reached by %s: %zu\n", kind.c_str(), ids.size());
    const std::set<UINT> unreached = reach_.Unreached();
    EXPECT_TRUE(unreached.empty()) << "handled commands no menu, bar or key reaches:" << reach_.Describe(unreached);
    // A command named as offered nowhere or sent by the program that a place offers now, or that nothing
    // handles any more, is taken off its table.
    std::string stale;
    for (const auto *table : {&kSentByTheProgram, &kOfferedNowhere})
        for (const auto &[id, why] : *table)
            if (!reach_.HandledAndUnreached(id))
                stale += " " + std::to_string(id);
    EXPECT_TRUE(stale.empty()) << "reached now, or no longer handled:" << stale;
}

// The crop families' buttons drop down their choices, captioned with the choices' texts; a choice is greyed
// without a picture and ticked once chosen, as its update handler says.
TEST_F(CommandReach, CropChoicesDropDownAndFollowTheirUpdateHandlers) {
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView != nullptr; }));
    frame_.OnShowPane(kPanePreview);
    const struct {
        UINT button;
        std::vector<std::pair<UINT, QString>> choices;
    } families[] = {
        {1654, {{33097, "4 x 6"}, {33098, "5 x 7"}, {33099, "8 x 10"}}},
        {1655, {{33104, "3:4"}, {33105, "9:16"}, {33106, "1:2.35"}}},
        {1662, {{33096, "A4 Sized Paper"}, {33095, "Letter Sized Paper"}}},
        {1665,
         {{33107, "Free Hand"},
          {33108, "Square"},
          {0, ""},
          {1661, "Restrict Cropping to &Landscape Ratio"},
          {1664, "Restrict Cropping to Portrai&t Ratio"}}},
    };
    for (const auto &family : families) {
        QMenu *menu = PreviewDropDown(family.button);
        ASSERT_NE(menu, nullptr) << family.button;
        emit menu->aboutToShow();
        ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(family.choices.size())) << family.button;
        for (std::size_t i = 0; i < family.choices.size(); ++i) {
            QAction *action = menu->actions()[static_cast<qsizetype>(i)];
            if (family.choices[i].first == 0) {
                EXPECT_TRUE(action->isSeparator());
                continue;
            }
            EXPECT_EQ(cvgui::CommandIdOf(action), family.choices[i].first);
            EXPECT_EQ(action->text(), family.choices[i].second);
            EXPECT_FALSE(action->isEnabled()) << family.choices[i].first << " without a picture";
        }
    }

    LoadPictures();
    ASSERT_FALSE(HasFatalFailure());
    QMenu *prints = PreviewDropDown(1654);
    emit prints->aboutToShow();
    prints->actions()[1]->trigger();
    ShotOfMenu([&] { PreviewDropDownButton(1654)->showMenu(); }, "preview_crop_dropdown.png");
    ShotOfMenu([&] { PreviewDropDownButton(1665)->showMenu(); }, "preview_shape_dropdown.png");
    emit prints->aboutToShow();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(prints->actions()[i]->isEnabled()) << i;
        EXPECT_EQ(prints->actions()[i]->isChecked(), i == 1) << i;
    }
}

// The strip's own commands are in its context menu and reach the strip: sorting by name twice turns the
// order round.
TEST_F(CommandReach, StripContextMenuCarriesTheStripsCommands) {
    LoadPictures();
    ASSERT_FALSE(HasFatalFailure());
    ShotOfMenu([&] { RightClickStrip(); }, "strip_context_menu.png");
    auto sortByName = [&] {
        desktest::MenuPick pick(cvcmd::ID_SORT_BY_NAME);
        RightClickStrip();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
        ASSERT_TRUE(pick.found && pick.enabled);
    };
    sortByName();
    // The chosen command is posted to the strip.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const std::vector<std::u16string> first = StripNames();
    ASSERT_EQ(first.size(), 2u);
    sortByName();
    const std::vector<std::u16string> reversed(first.rbegin(), first.rend());
    EXPECT_TRUE(cvtest::SpinUntil([&] { return StripNames() == reversed; }));
}

// The ThumbStrip pane's bar carries a menu button with the strip's own commands; the pane's frame sends them
// to the view, which passes them on to the strip: sorting by name twice turns the order round.
TEST_F(CommandReach, StripPaneMenuButtonReachesTheStrip) {
    LoadPictures();
    ASSERT_FALSE(HasFatalFailure());
    frame_.OnShowPane(kPaneThumbStrip);
    QToolButton *button = nullptr;
    if (CWnd *host = frame_.GetPaneHost(kPaneThumbStrip))
        for (QToolButton *candidate : host->GetWidget()->findChildren<QToolButton *>())
            if (candidate->menu() && candidate->isVisible())
                button = candidate;
    ASSERT_NE(button, nullptr);
    ShotOfMenu([&] { button->showMenu(); }, "strip_menu_button.png");
    {
        // The pane's own commands follow the view's update handlers: with one content shown, there is
        // nothing to go back to.
        desktest::MenuPick back(CThumbnailView::ID_HISTORY_BACK);
        back.trigger = false;
        button->showMenu();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return back.shown; }));
        EXPECT_TRUE(back.found && !back.enabled);
    }
    auto sortByName = [&] {
        desktest::MenuPick pick(cvcmd::ID_SORT_BY_NAME);
        button->showMenu();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return pick.shown; }));
        ASSERT_TRUE(pick.found && pick.enabled);
    };
    sortByName();
    const std::vector<std::u16string> first = StripNames();
    ASSERT_EQ(first.size(), 2u);
    sortByName();
    const std::vector<std::u16string> reversed(first.rbegin(), first.rend());
    EXPECT_TRUE(cvtest::SpinUntil([&] { return StripNames() == reversed; }));

    // The document's two views of the strip, the one shown ticked.
    auto pick = [&](UINT id, bool trigger) {
        auto picked = std::make_unique<desktest::MenuPick>(id);
        picked->trigger = trigger;
        button->showMenu();
        EXPECT_TRUE(cvtest::SpinUntil([&] { return picked->shown; })) << id;
        EXPECT_TRUE(picked->found && picked->enabled) << id;
        return picked;
    };
    EXPECT_TRUE(pick(33133, false)->checked);
    EXPECT_FALSE(pick(33132, false)->checked);
    pick(33132, true);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pThumbnailView->IsDetailView(); }));
    EXPECT_TRUE(pick(33132, false)->checked);
    EXPECT_FALSE(pick(33133, false)->checked);
    pick(33133, true);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !doc_.m_pThumbnailView->IsDetailView(); }));

    // Leaving the Preview's file for later puts it at the strip's end; the question of what to do next, which
    // the step asks at the strip's end, is closed unanswered.
    doc_.m_pPictureView->m_focusIndex = 0;
    const std::u16string focus = StripNames().front();
    QTimer closeNextStep;
    QObject::connect(&closeNextStep, &QTimer::timeout, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    closeNextStep.start(20);
    pick(ID_MOVE_FOCUS_TO_END, true);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return StripNames().back() == focus; }));
}

// The menus that grew, as shown: the episode tree's with its rename, the structured search tree's with its
// ranges and properties.
TEST_F(CommandReach, GrownPaneMenusAsShown) {
    Window()->resize(1500, 950);
    fs::create_directories(dir_.path() / "vocabulary");
    ShowTapPane(data_, dir_.path() / "vocabulary");
    ASSERT_FALSE(HasFatalFailure());
    LoadPictures();
    ASSERT_FALSE(HasFatalFailure());
    // A right click on the first row of the pane's shown list or tree that holds the command.
    auto rightClickRowFor = [&](int pane, UINT id) {
        frame_.OnShowPane(static_cast<UINT>(pane));
        QCoreApplication::processEvents();
        for (QAbstractItemView *view : frame_.GetPaneHost(pane)->GetWidget()->findChildren<QAbstractItemView *>()) {
            if (!view->isVisible() || !view->model() || view->model()->rowCount() == 0)
                continue;
            desktest::MenuPick pick(id);
            pick.trigger = false;
            RightClick(view->viewport(), view->visualRect(view->model()->index(0, 0)).center());
            if (cvtest::SpinUntil([&] { return pick.shown; }) && pick.found)
                return view;
        }
        return static_cast<QAbstractItemView *>(nullptr);
    };
    ASSERT_TRUE(doc_.m_pFolderView && doc_.m_pWhackSearchView);
    doc_.m_pFolderView->SendMessage(WM_COMMAND, CFolderView::ID_ORGANIZE_INTO_SESSIONS, 0);
    QAbstractItemView *episodes = rightClickRowFor(kPaneLibrary, CFolderView::ID_CHANGE_EPISODE_NAME);
    ASSERT_NE(episodes, nullptr);
    ShotOfMenu([&] { RightClick(episodes->viewport(), episodes->visualRect(episodes->model()->index(0, 0)).center()); },
               "library_episode_menu.png");
    frame_.OnShowPane(kPaneSearch);
    doc_.m_pWhackSearchView->SwitchMode(CWhackSearchView::kModeStructured);
    QAbstractItemView *structured = rightClickRowFor(kPaneSearch, 32805);
    ASSERT_NE(structured, nullptr);
    ShotOfMenu(
        [&] { RightClick(structured->viewport(), structured->visualRect(structured->model()->index(0, 0)).center()); },
        "search_structured_menu.png");
}

// The tag tree panes' bars end in a menu button with the pane's own commands, which the pane's update
// handlers grey and tick: the All Tags pane ticks the icon mode it shows, and a choice
// reaches the pane; the TagSet pane's creation commands want one selected item. The grown menus as shown.
TEST_F(CommandReach, TagTreePaneMenuButtonsFollowThePanesUpdateHandlers) {
    Window()->resize(1500, 950);
    fs::create_directories(dir_.path() / "vocabulary");
    ShowTapPane(data_, dir_.path() / "vocabulary");
    ASSERT_FALSE(HasFatalFailure());
    auto menuButton = [&](int pane, UINT id) -> QToolButton * {
        frame_.OnShowPane(static_cast<UINT>(pane));
        QCoreApplication::processEvents();
        for (QToolButton *button : frame_.GetPaneHost(pane)->GetWidget()->findChildren<QToolButton *>())
            if (button->menu() && cvgui::CommandIdOf(button->defaultAction()) == id)
                return button;
        return nullptr;
    };
    auto item = [](QMenu *menu, UINT id) -> QAction * {
        for (QAction *action : menu->actions())
            if (cvgui::CommandIdOf(action) == id)
                return action;
        return nullptr;
    };

    QToolButton *allTags = menuButton(kPaneAllTagsTree, IDR_ALL_TAGS_MENU);
    ASSERT_NE(allTags, nullptr);
    QMenu *menu = allTags->menu();
    emit menu->aboutToShow();
    QAction *active = item(menu, 33186), *moderation = item(menu, 33187), *chartNodes = item(menu, 33301);
    ASSERT_TRUE(active && moderation && chartNodes);
    EXPECT_EQ(active->text(), "Show active icons");
    EXPECT_EQ(chartNodes->text(), "Indicate nodes that are shown on the Metadata Chart");
    EXPECT_TRUE(active->isChecked());
    EXPECT_FALSE(moderation->isChecked());
    moderation->trigger();
    emit menu->aboutToShow();
    EXPECT_TRUE(moderation->isChecked());
    EXPECT_FALSE(active->isChecked());
    ShotOfMenu([&] { allTags->showMenu(); }, "all_tags_menu_button.png");
    active->trigger();

    QToolButton *tagSet = menuButton(kPaneTagSetTree, IDR_TAGSET_TREE_MENU);
    ASSERT_NE(tagSet, nullptr);
    menu = tagSet->menu();
    CTagTreeCtrl &tree = doc_.m_pActiveTreeView->m_TreeCtrl;
    tree.ClearAllSelections();
    emit menu->aboutToShow();
    QAction *button = item(menu, 1719), *empty = item(menu, 33315);
    ASSERT_TRUE(button && empty);
    EXPECT_EQ(button->text(), "Create a new Button");
    EXPECT_FALSE(button->isEnabled()) << "nothing selected";
    EXPECT_TRUE(empty->isEnabled());
    tree.SetItemState(data_.setAnimals, TVIS_SELECTED, TVIS_SELECTED);
    emit menu->aboutToShow();
    EXPECT_TRUE(button->isEnabled()) << "one selected item";
    ShotOfMenu([&] { tagSet->showMenu(); }, "tagset_tree_menu_button.png");

    // The nodes' context menus: a discovered tag's in the All Tags tree, a tab's in the TagSet tree.
    frame_.OnShowPane(kPaneAllTagsTree);
    CTagTreeCtrl &all = doc_.m_pTagTreeView->m_tree;
    desktest::FillAllTags(all, data_);
    desktest::TaggingData::Node(data_.fox)->node_flags |= CV_NF_DISCOVERED;
    ShotOfMenu([&] { RightClickNode(all, data_.fox); }, "all_tags_node_menu.png");
    desktest::TaggingData::Node(data_.fox)->node_flags &= ~CV_NF_DISCOVERED;
    frame_.OnShowPane(kPaneTagSetTree);
    ShotOfMenu([&] { RightClickNode(tree, data_.animals); }, "tagset_tree_node_menu.png");
}

// The tagging panes' menus that grew, as shown: the TAP's button and tab menus, the TagBag's IPTC drop-down.
TEST_F(CommandReach, GrownTaggingMenusAsShown) {
    Window()->resize(1500, 950);
    fs::create_directories(dir_.path() / "vocabulary");
    CTabView &tap = ShowTapPane(data_, dir_.path() / "vocabulary");
    ASSERT_FALSE(HasFatalFailure());
    DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
    QCoreApplication::processEvents();
    // Dog's button menu, opened where the pointer rests on the button, and the selected tab's menu.
    CTagButton *dog = nullptr;
    for (int i = 0; i < tap.m_nButtonCount; ++i)
        if (CTagButton *b = tap.GetButton(i);
            b && b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(data_.dog))
            dog = b;
    ASSERT_NE(dog, nullptr);
    QCursor::setPos(dog->GetWidget()->mapToGlobal(dog->GetWidget()->rect().center()));
    ShotOfMenu([&] { tap.SendMessage(CTabView::ButtonRightClickMessage(), static_cast<WPARAM>(dog->m_nIndex), 0); },
               "tap_button_menu.png");
    ShotOfMenu([&] { tap.SendMessage(WM_RBUTTONDOWN, 0, 0); }, "tap_tab_menu.png");

    // The TagBag bar's IPTC keywords button and its drop-down, with the floating TAP pane moved off the bar.
    tap.GetWidget()->window()->move(100, 650);
    frame_.OnShowPane(kPaneTagBag);
    QCoreApplication::processEvents();
    auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTagBag));
    ASSERT_TRUE(host && host->GetToolBar());
    QToolButton *iptc = nullptr;
    for (QToolButton *button : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
        if (cvgui::CommandIdOf(button->defaultAction()) == CTagBagView::ID_SHOW_IPTC_KEYWORDS)
            iptc = button;
    ASSERT_NE(iptc, nullptr);
    ASSERT_NE(iptc->menu(), nullptr);
    ShotOfMenu([&] { iptc->showMenu(); }, "tag_bag_iptc_menu.png");
}

// The Library pane's folder list menu, as shown, with the rescan of the whole library under the row's removal.
TEST_F(CommandReach, LibraryListMenuAsShown) {
    Window()->resize(1500, 950);
    frame_.OnShowPane(kPaneLibrary);
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pFolderView && doc_.m_pFolderView->GetWidget()->isVisible(); }));
    CFolderView &library = *doc_.m_pFolderView;
    library.SendMessage(WM_COMMAND, CFolderView::ID_SHOW_FOLDER_LIST, 0);
    const fs::path folder = dir_.path() / "Holiday";
    fs::create_directories(folder);
    const std::u16string path = cvplat::Utf8ToUtf16(folder.string());
    ASSERT_GE(library.AddFolderToList(path, TRUE, TRUE, 0), 0);
    QTableView *table = library.GetFolderList().GetTableView();
    ASSERT_TRUE(cvtest::SpinUntil([&] { return table->model()->rowCount() == 1; }));
    const QPoint row = table->visualRect(table->model()->index(0, 0)).center();
    {
        desktest::MenuPick rescan(CFolderView::ID_RESCAN_LIBRARY);
        rescan.trigger = false;
        RightClick(table->viewport(), row);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return rescan.shown; }));
        EXPECT_TRUE(rescan.found && rescan.enabled);
    }
    ShotOfMenu([&] { RightClick(table->viewport(), row); }, "library_list_menu.png");
    library.RemoveFolderByPath(path, FALSE);
}

// The Embedded Tags Tree's menu offers the right-clicked item's tag properties: enabled, as it has no update
// handler, and bringing the closed Tag Properties pane back with the tag. The menu as shown. (The chart's tag
// menu offers the tag's properties too; the walk counts it.)
TEST_F(CommandReach, EmbeddedTagsMenusShowTheTagsProperties) {
    Window()->resize(1500, 950);
    fs::create_directories(dir_.path() / "vocabulary");
    ShowTapPane(data_, dir_.path() / "vocabulary");
    ASSERT_FALSE(HasFatalFailure());
    const EmbeddedTags shown = TagPictureForEmbeddedTags();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(shown.city, nullptr);
    CXTPDockingPane *properties = frame_.GetPaneManager().FindPane(kPaneTagProperties);
    ASSERT_NE(properties, nullptr);
    const struct {
        UINT id;
        QString text;
        std::function<void()> open;
        LPARAM node;
        const char *shot;
    } menus[] = {
        {33218, "Properties", [&] { RightClickTreeItem(true); }, shown.cityNode, "embedded_tags_tree_menu.png"},
    };
    for (const auto &menu : menus) {
        ShotOfMenu(menu.open, menu.shot);
        frame_.GetPaneManager().ClosePane(properties);
        ASSERT_TRUE(properties->IsClosed());
        QString text;
        bool seen = false, enabled = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!popup || seen)
                return;
            seen = true;
            QAction *action = desktest::MenuPick::Find(popup, menu.id);
            text = action ? action->text() : QString();
            enabled = action && action->isEnabled();
            if (!enabled) {
                popup->close();
                return;
            }
            popup->setActiveAction(action);
            QTest::keyClick(popup, Qt::Key_Return);
        });
        poll.start(20);
        menu.open();
        ASSERT_TRUE(cvtest::SpinUntil([&] { return seen; })) << menu.id;
        EXPECT_EQ(text, menu.text);
        EXPECT_TRUE(enabled) << menu.id;
        EXPECT_TRUE(cvtest::SpinUntil([&] { return !properties->IsClosed(); })) << menu.id;
        ASSERT_NE(doc_.m_pTagPropView, nullptr);
        EXPECT_EQ(doc_.m_pTagPropView->GetCurrentNode(), menu.node) << menu.id;
    }
}

// The Embedded Tags Tree's pane shortcuts send the tree its icon commands: Ctrl+Alt+8 ownership, Ctrl+Alt+6
// the whack state; in another pane the same key leaves the tree's icons alone.
TEST_F(CommandReach, EmbeddedTagsTreeShortcutsSwitchItsIcons) {
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pMetadataTreeView != nullptr; }));
    const DWORD kIcons = 0x1FF & ~CMetadataTreeView::kAutoAdvance;
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    // The shortcuts act in the pane that the focus brought to the front.
    auto activate = [&](int pane) {
        frame_.OnShowPane(static_cast<UINT>(pane));
        return cvtest::SpinUntil([&] {
            CXTPDockingPane *active = frame_.GetPaneManager().GetActivePane();
            return active && active->GetID() == pane;
        });
    };
    ASSERT_TRUE(activate(kPaneEmbeddedTagsTree));
    frame_.SendMessage(WM_COMMAND, 33328, 0);
    EXPECT_EQ(doc_.m_nMetadataTreeDisplayFlags & kIcons, CMetadataTreeView::kOwnershipIcons);
    frame_.SendMessage(WM_COMMAND, 33326, 0);
    EXPECT_EQ(doc_.m_nMetadataTreeDisplayFlags & kIcons, CMetadataTreeView::kWhackStateIcons);
    ASSERT_TRUE(activate(kPaneTagSetTree));
    frame_.SendMessage(WM_COMMAND, 33328, 0);
    EXPECT_EQ(doc_.m_nMetadataTreeDisplayFlags & kIcons, CMetadataTreeView::kWhackStateIcons);
}

// The menu bar's item for a command: its menu, prepared as it opens, and the item.
std::pair<QMenu *, QAction *> MenuBarItem(QMainWindow *window, UINT id) {
    for (QAction *top : window->menuBar()->actions())
        if (QMenu *menu = top->menu()) {
            emit menu->aboutToShow();
            for (QAction *action : menu->actions())
                if (cvgui::CommandIdOf(action) == id)
                    return {menu, action};
        }
    return {nullptr, nullptr};
}

// The Edit menu's file commands take their state from the Preview's update handler, which wants a focus file
// and one selected file in the strip.
TEST_F(CommandReach, EditMenuDeleteFollowsTheStripsSelection) {
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView != nullptr; }));
    auto [edit, remove] = MenuBarItem(Window(), 1681);
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled()) << "no file in the strip";
    LoadPictures();
    ASSERT_FALSE(HasFatalFailure());
    emit edit->aboutToShow();
    EXPECT_TRUE(remove->isEnabled()) << "one file selected and shown";
    Window()->resize(1500, 950);
    ShotOfMenu([&] { Window()->menuBar()->setActiveAction(edit->menuAction()); }, "menu_bar_edit_menu.png");
    doc_.m_pThumbnailView->m_wndThumbsList.SetItemSelection(1, 0, LVIS_SELECTED, 1);
    emit edit->aboutToShow();
    EXPECT_FALSE(remove->isEnabled()) << "two files selected";
}

// The Window menu brings a closed pane back to the front.
TEST_F(CommandReach, WindowMenuBringsAClosedPaneBack) {
    CCvPaneManager &panes = frame_.GetPaneManager();
    CXTPDockingPane *bag = panes.FindPane(kPaneTagBag);
    ASSERT_NE(bag, nullptr);
    panes.ClosePane(bag);
    ASSERT_TRUE(bag->IsClosed());
    QAction *item = MenuBarItem(Window(), 33273).second;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(cvtest::SpinUntil([&] { return !bag->IsClosed(); }));
}

} // namespace
