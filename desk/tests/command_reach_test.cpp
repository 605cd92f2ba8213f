// Every command the running program handles is within a user's reach. The handled commands are read from
// the message maps of the main frame, the document and every window of the panes; the reachable ones from
// the menu bar, the tool bars with their drop-downs, the context menus the panes open on a right click
// over a loaded strip, and the keys, in each work mode.
#include "menu_pick.h"
#include "running_frame.h"
#include "tagging_fixture.h"

#include "controls/tag_button.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "library/file_system_view.h"
#include "library/folder_view.h"
#include "library/kardle_view.h"
#include "metadata/meta_data_view.h"
#include "metadata/whack_search_view.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "res/resources.h"
#include "res/thumbstrip_commands.h"
#include "shell/child_frm.h"
#include "tagtrees/tag_prop_view.h"
#include "tree_view_items.h"

#include "cvtest/gui.h"
#include "cvtest/support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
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
};

// Handled commands this walk has not yet seen offered anywhere, by the classes that handle them (a family
// by its first id). Some sit in menus that need a selection the walk does not make (a library folder's, a
// chart row's, a search button's); the others have no place yet. The list only shrinks: a command on it
// that a place reaches, or that nothing handles any more, fails the check until it is taken off.
struct NotYetReached {
    const char *owners;
    std::vector<UINT> commands;
};
const NotYetReached kNotYetReached[] = {
    {"CFolderView", {103, 1139, 32858, 32860, 32879, 32953, 32955, 32965, 32967}},
    {"CTagTreeView", {128, 129, 181, 216, 217, 33068, 33069, 33074, 33301, 33401}},
    {"CTabView", {130, 131, 143, 144, 203, 205, 32863, 32868, 32887, 32899, 33229, 33231, 33242}},
    {"CActiveTreeView CTagTreeView", {132, 32883, 33050, 33053, 33054, 33055, 33059, 33061, 33073, 33188}},
    {"CTabView CTagBagView", {141}},
    {"CPictureCtrl", {173, 174, 175}},
    {"CActiveTreeView", {193, 24200, 33114, 33116, 33314, 33315}},
    {"CKardleView", {1319, 2072}},
    {"CCorvaneDoc", {663, 1042, 1669, 1671, 1672, 1673, 33041, 33042, 33132, 33140, 33164, 33169, 33434, 33439}},
    {"CTabView CWhackTabCtrl", {1019}},
    {"CImportView", {1021, 1480}},
    {"CTagPropHelp", {1124, 1204, 1502, 1504, 1507}},
    {"CKardleView CTagPropHelp", {1491}},
    {"CSavedSearch", {32789, 32791}},
    {"CPictureView", {1657}},
    {"CTagBagView", {1687, 32825, 33149, 33150}},
    {"CActiveTreeView CTabView", {1719, 1720, 1721, 1722}},
    {"CTabView CTagTreeView", {24200}},
    {"CSearchWhack", {32823, 32826, 33247}},
    {"CFileSystemView", {32933}},
    {"CMainFrame", {33087, 33088, 57667, 57671}},
    {"CActiveTreeView CMetadataTreeView CTagTreeView", {33184, 33185, 33186, 33187, 33190, 33191, 33193}},
    {"CMetadataTreeView", {33302}},
    {"CTagSetView", {33244, 33245, 33246, 33288}},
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
    // The first ids of the handled commands no place reaches, but for those the program sends itself.
    std::set<UINT> Unreached() const {
        std::set<UINT> ids;
        for (const auto &[command, owners] : handled)
            if (!Reached(command) && !kSentByTheProgram.count(command.first))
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
        }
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
            fs::copy_file(folder / "a.jpg", folder / "b.jpg");
            // The first holds a city, a text parameter for the Embedded Tags panes' menus.
            ASSERT_EQ(cvtest::Run({"exiftool", "-q", "-overwrite_original", "-XMP-photoshop:City=Paris",
                                   (folder / "a.jpg").string()})
                          .exitCode,
                      0);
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
        CMetadataTreeCtrl &tree = doc_.m_pMetadataTreeView->CurrentTree();
        shown.paris = desktest::FindText(tree, tree.GetRootItem(), u"Paris");
        shown.city = shown.paris ? tree.GetParentItem(shown.paris) : nullptr;
        EXPECT_NE(shown.city, nullptr) << "the picture's city in the tree";
        // Dog tapped on the TAP's first tab, the Animals.
        CTabView &tap = *doc_.m_pTabView;
        CTagButton *dog = nullptr;
        for (int i = 0; i < tap.m_nButtonCount && !dog; ++i)
            if (CTagButton *b = tap.GetButton(i);
                b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(data_.dog))
                dog = b;
        EXPECT_NE(dog, nullptr) << "Dog on the TAP";
        if (dog) {
            const QPoint at = dog->GetWidget()->rect().center();
            desktest::Hover(dog->GetWidget(), at);
            QTest::mouseClick(dog->GetWidget(), Qt::LeftButton, {}, at);
            EXPECT_TRUE(cvtest::SpinUntil([&] { return desktest::TaggingData::Find(tree, data_.dog) != nullptr; }));
        }
        // The city charted, as the tree's "Show in Embedded Tags Chart" charts it.
        if (shown.city)
            doc_.m_pMetaDataView->ShowTagInChart(static_cast<LPARAM>(tree.GetItemData(shown.city)));
        doc_.m_pMetaDataView->RefreshChart();
        return shown;
    }
    void RightClickTreeItem(HTREEITEM item) {
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        QCoreApplication::processEvents();
        CMetadataTreeCtrl &tree = doc_.m_pMetadataTreeView->CurrentTree();
        tree.EnsureVisible(item);
        QCoreApplication::processEvents();
        RECT r{};
        ASSERT_TRUE(tree.GetWnd()->GetItemRect(item, &r, TRUE));
        RightClick(tree.GetWnd()->GetTreeView()->viewport(), QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    // The first row of the chart's group, right-clicked once the mouse rests over it; false without one.
    bool RightClickChartRow(int group) {
        frame_.OnShowPane(kPaneEmbeddedTagsChart);
        QCoreApplication::processEvents();
        CWndDirectUI &items = doc_.m_pMetaDataView->GetItemWindow();
        CDirectUIGroup *rows = items.GetGroup(group);
        if (!rows || rows->GetItemCount() == 0)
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
        for (HTREEITEM item : {shown.city, shown.paris})
            if (item)
                RightClickTreeItem(item);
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
        }
        CollectPaneShortcuts();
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
    std::set<UINT> listed;
    for (const NotYetReached &row : kNotYetReached)
        listed.insert(row.commands.begin(), row.commands.end());
    const std::set<UINT> unreached = reach_.Unreached();
    std::set<UINT> fresh, gone;
    std::set_difference(unreached.begin(), unreached.end(), listed.begin(), listed.end(),
                        std::inserter(fresh, fresh.begin()));
    std::set_difference(listed.begin(), listed.end(), unreached.begin(), unreached.end(),
                        std::inserter(gone, gone.begin()));
    std::printf("not yet reached (listed): %zu\n", listed.size());
    EXPECT_TRUE(fresh.empty()) << "handled commands no menu, bar or key reaches:" << reach_.Describe(fresh);
    std::string goneText;
    for (UINT id : gone)
        goneText += " " + std::to_string(id);
    EXPECT_TRUE(gone.empty()) << "reached now, or no longer handled: take them off kNotYetReached:" << goneText;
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

// The Embedded Tags Tree's menu offers the right-clicked item's tag properties and the chart's tag menu the
// tag's: each enabled, as neither has an update handler, and bringing the closed Tag Properties pane back
// with the tag. The two menus as shown.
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
        {33218, "Properties", [&] { RightClickTreeItem(shown.city); },
         static_cast<LPARAM>(doc_.m_pMetadataTreeView->CurrentTree().GetItemData(shown.city)),
         "embedded_tags_tree_menu.png"},
        {32819, "View tag properties", [&] { RightClickChartRow(CMetaDataView::kTagGroup); },
         desktest::TaggingData::Data(data_.dog), "embedded_tags_chart_tag_menu.png"},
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
