// Build step: the shipped pane arrangements of the install folder, saved from the real main window
// (offscreen), one per work mode and GUI skill level, into "Pane Arrangements/<Level>/".
// Usage: make_pane_arrangements <install folder>
// APPDATA and HOME must point at a scratch folder: the document made here keeps its settings, logs and
// catalogue copy there.
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"
#include "shell/main_frame.h"
#include "shell/pane_arrangement_file.h"

#include "cvplatform/folders.h"
#include "cvplatform/registry.h"
#include "cvplatform/utf.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The panes each mode shows: its main panes at every level, more from Moderate and Advanced on; the pane
// the user works in, which comes forward in its tab group and takes most of its column's height; the tab
// that the Library's tab group shows.
struct Arrangement {
    int mode;
    std::vector<int> basic;
    std::vector<int> moderate;
    std::vector<int> advanced;
    int working;
    int libraryTab;
    // The working pane's share of its column's height.
    int percent = 58;
};

const Arrangement kArrangements[] = {
    {kModeSearch,
     {kPaneSearch, kPaneThumbStrip, kPanePreview},
     {kPaneLibrary},
     {kPaneEmbeddedTagsChart},
     kPaneSearch,
     kPaneLibrary},
    {kModeSelectiveTag,
     {kPaneTapInterface, kPaneThumbStrip, kPaneLibrary, kPaneTagBag, kPanePreview},
     {kPaneAllTagsTree},
     {kPaneEmbeddedTagsTree, kPaneStatistics},
     kPaneTapInterface,
     kPaneLibrary},
    {kModeBatchTag,
     {kPaneTapInterface, kPaneThumbStrip, kPaneLibrary, kPaneTagBag},
     {kPanePreview},
     {kPaneTagSetTree},
     kPaneTapInterface,
     kPaneLibrary},
    // One picture at a time: the Preview shows it while the TAP below keeps room for its buttons.
    {kModeSingleTag,
     {kPanePreview, kPaneTapInterface, kPaneThumbStrip},
     {kPaneLibrary},
     {kPaneTagBag},
     kPanePreview,
     kPaneLibrary,
     46},
    {kModeOrganize,
     {kPaneOrganizeFiles, kPaneThumbStrip, kPaneLibrary},
     {kPanePreview},
     {kPaneStatistics},
     kPaneOrganizeFiles,
     kPaneLibrary},
    {kModeImport, {kPaneImport, kPaneThumbStrip}, {kPanePreview}, {kPaneLibrary}, kPaneImport, kPaneLibrary},
    {kModeMigrateTags,
     {kPaneAllTagsTree, kPaneEmbeddedTagsTree, kPaneThumbStrip},
     {kPanePreview},
     {kPaneTapInterface},
     kPaneAllTagsTree,
     kPaneAllTagsTree},
    // The All Tags tree's own tool bar and header take some of its pane: the pane takes more of its column.
    {kModeManageTags,
     {kPaneAllTagsTree, kPaneTagProperties, kPaneTapInterface},
     {kPaneLibrary},
     {kPaneTagSetTree},
     kPaneAllTagsTree,
     kPaneAllTagsTree,
     64},
};

// The least heights of the working pane's column's other panes: the Library's tab group shows a few rows
// below its title, tool bar, header and tabs, the TAP a row of buttons below its tool bar, another pane its
// tool bar and some of its body.
constexpr int kLeastTabGroupHeight = 270;
constexpr int kLeastTapHeight = 220;
constexpr int kLeastOtherHeight = 100;
constexpr int kLibraryTabs[] = {kPaneLibrary,          kPaneAllTagsTree, kPaneTagSetTree,
                                kPaneEmbeddedTagsTree, kPaneTagBag,      kPaneStatistics};

struct Level {
    int number;
    const char *folder;
};

const Level kLevels[] = {{1, "Basic"}, {2, "Moderate"}, {4, "Advanced"}};

// The offscreen platform's notes on what it cannot do are no news in a build log; real trouble is.
void QuietNotes(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "make_pane_arrangements: %s\n", qUtf8Printable(message));
}

// Panes docked above and below one another share the window's height: shown at their own small size
// hints, the lower ones would open as bare title bars under a Preview that took the rest. The panes along
// the top take three fifths, or half when the TAP is below them; the panes below (at the bottom or in the
// side columns under the top row) split the rest by column, the TAP taking three quarters of its column,
// since its buttons are what a tagging arrangement is for.
void ShareHeights(CXTPDockingPaneManager &panes) {
    QMainWindow *window = panes.GetMainWindow();
    if (!window)
        return;
    struct Placed {
        QDockWidget *dock;
        Qt::DockWidgetArea area;
        bool tap;
    };
    std::vector<Placed> placed;
    bool tapBelow = false;
    for (CXTPDockingPane *pane : panes.GetPanes()) {
        QDockWidget *dock = pane->GetDockWidget();
        if (!dock || !dock->isVisible() || dock->isFloating())
            continue;
        const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
        const bool tap = pane->GetID() == kPaneTapInterface;
        tapBelow = tapBelow || (tap && area != Qt::TopDockWidgetArea);
        placed.push_back({dock, area, tap});
    }
    const int height = window->centralWidget() ? window->centralWidget()->height() : window->height();
    const int topShare = tapBelow ? height / 2 : height * 3 / 5;
    QList<QDockWidget *> docks;
    QList<int> heights;
    for (const Placed &p : placed) {
        const int share = p.area == Qt::TopDockWidgetArea ? topShare : height - topShare;
        // The panes of the same area whose columns overlap this one's are stacked with it.
        int stacked = 0;
        bool withTap = false;
        for (const Placed &q : placed)
            if (q.area == p.area && q.dock->x() < p.dock->x() + p.dock->width() &&
                p.dock->x() < q.dock->x() + q.dock->width()) {
                ++stacked;
                withTap = withTap || q.tap;
            }
        int own = share / std::max(stacked, 1);
        if (stacked > 1 && withTap)
            own = p.tap ? share * 3 / 4 : share / 4 / (stacked - 1);
        docks.append(p.dock);
        heights.append(own);
    }
    if (!docks.isEmpty())
        window->resizeDocks(docks, heights, Qt::Vertical);
    QCoreApplication::processEvents();
}

// After ShareHeights: the working pane takes its share of the height of the panes stacked with it (those docked
// above or below it whose columns overlap its own), the others share the rest as they had it, none below
// its least height.
void GiveWorkingPaneItsShare(CXTPDockingPaneManager &panes, int working, int percent) {
    QMainWindow *window = panes.GetMainWindow();
    CXTPDockingPane *pane = panes.FindPane(working);
    QDockWidget *main = pane ? pane->GetDockWidget() : nullptr;
    if (!window || !main || !main->isVisible() || main->isFloating())
        return;
    std::vector<QDockWidget *> column;
    std::set<QDockWidget *> tabGroup;
    int total = 0;
    int others = 0;
    for (CXTPDockingPane *p : panes.GetPanes()) {
        if (std::find(std::begin(kLibraryTabs), std::end(kLibraryTabs), p->GetID()) != std::end(kLibraryTabs))
            tabGroup.insert(p->GetDockWidget());
        QDockWidget *dock = p->GetDockWidget();
        if (!dock || !dock->isVisible() || dock->isFloating() || dock->visibleRegion().isEmpty())
            continue;
        if (dock->x() >= main->x() + main->width() || main->x() >= dock->x() + dock->width())
            continue;
        column.push_back(dock);
        total += dock->height();
        if (dock != main)
            others += dock->height();
    }
    if (column.size() < 2 || others <= 0)
        return;
    const int rest = total - total * percent / 100;
    QList<QDockWidget *> docks;
    QList<int> heights;
    for (QDockWidget *dock : column) {
        docks.append(dock);
        const bool tap = panes.FindPane(kPaneTapInterface)->GetDockWidget() == dock;
        const int least = tabGroup.count(dock) ? kLeastTabGroupHeight : tap ? kLeastTapHeight : kLeastOtherHeight;
        heights.append(dock == main ? total * percent / 100 : std::max(least, dock->height() * rest / others));
    }
    window->resizeDocks(docks, heights, Qt::Vertical);
    QCoreApplication::processEvents();
}

bool WriteArrangements(CMainFrame &frame, const fs::path &target) {
    CXTPDockingPaneManager &panes = frame.GetPaneManager();
    for (const Level &level : kLevels) {
        const fs::path folder = target / level.folder;
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (const Arrangement &arrangement : kArrangements) {
            std::set<int> shown(arrangement.basic.begin(), arrangement.basic.end());
            if (level.number >= 2)
                shown.insert(arrangement.moderate.begin(), arrangement.moderate.end());
            if (level.number >= 4)
                shown.insert(arrangement.advanced.begin(), arrangement.advanced.end());
            for (CXTPDockingPane *pane : panes.GetPanes())
                shown.count(pane->GetID()) ? panes.ShowPane(pane) : panes.ClosePane(pane);
            // The tab groups show the tabs the mode works with.
            if (CXTPDockingPane *tab = panes.FindPane(arrangement.libraryTab); tab && shown.count(tab->GetID()))
                tab->Select();
            if (CXTPDockingPane *main = panes.FindPane(arrangement.working))
                main->Select();
            QCoreApplication::processEvents();
            ShareHeights(panes);
            GiveWorkingPaneItsShare(panes, arrangement.working, arrangement.percent);
            const fs::path file = folder / cvplat::Utf16ToUtf8(FindWorkMode(arrangement.mode)->layoutFile);
            if (!WritePaneArrangement(file, panes.SaveLayout(), ec)) {
                std::fprintf(stderr, "make_pane_arrangements: cannot write %s: %s\n", file.c_str(),
                             ec.message().c_str());
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pane_arrangements <install folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_FONT_DPI", "96", 1);
    const fs::path install = argv[1];
    const fs::path scratch = cvplat::AppDataFolder();
    cvplat::SetRegistryLocations({scratch / "registry" / "user", scratch / "registry" / "machine"});
    // The document opens a copy of the shipped catalogue, as after an earlier start.
    std::error_code ec;
    fs::create_directories(cvplat::LogFolder(), ec);
    fs::copy_file(install / "CvDesk.cvbd", cvplat::UserDataFolder() / "CvDesk.cvbd",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "make_pane_arrangements: no catalogue in %s\n", install.c_str());
        return 1;
    }

    qInstallMessageHandler(QuietNotes);
    QApplication qapp(argc, argv);
    CCorvaneApp app;
    CCorvaneDoc doc;
    // The arrangements are the frame's alone: no set-up wizard.
    doc.m_nRunWizard = 0;
    CMainFrame frame;
    if (!frame.CreateFrame()) {
        std::fprintf(stderr, "make_pane_arrangements: the main window could not be made\n");
        return 1;
    }
    doc.HideSplashScreen();
    if (auto *window = qobject_cast<QMainWindow *>(frame.GetWidget()))
        window->resize(1600, 1000);
    QCoreApplication::processEvents();
    const bool written = WriteArrangements(frame, install / "Pane Arrangements");
    frame.DestroyWindow();
    return written ? 0 : 1;
}
