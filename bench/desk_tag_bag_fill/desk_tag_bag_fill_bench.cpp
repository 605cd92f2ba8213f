// Filling the tag bag: a catalogue of 20,000 keywords (1,000 tabs of 19 buttons), 10,000 recently tapped
// paths to distinct tags, the TAP on the first tab and every source of the bag switched on; the bag is
// filled again and again. Argument: the number of fills (200 by default); fills per second, the mean and
// the worst milliseconds per fill and the buttons of the last fill are printed.
#include "controls/tag_button.h"
#include "desk_sandbox.h"
#include "tagging/tag_bag_view.h"
#include "tagtrees/tap_layout.h"
#include "tap_bench_tree.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTabs = 1000;
// With the tab itself each tab makes 20 keywords, so 1,000 tabs give the 20,000 keywords read.
constexpr int kButtonsPerTab = 19;
constexpr int kRecentPaths = 10000;

int BenchFills(int fills) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    std::string content;
    for (int t = 0; t < kTabs; ++t) {
        std::string buttons;
        for (int b = 0; b < kButtonsPerTab; ++b)
            buttons += tapbench::Element("B" + std::to_string(t) + "_" + std::to_string(b), "button");
        content += tapbench::Element("T" + std::to_string(t), "tab", buttons);
    }
    // Read after OnNewDocument, which starts the keyword store afresh and would drop a vocabulary
    // read earlier.
    const std::uint32_t root = tapbench::ReadVocabulary("bag", content);
    if (!root) {
        std::printf("the vocabulary was not read\n");
        return 1;
    }
    tapbench::TapViews views(doc, RECT{0, 0, 900, 500});
    if (!views.ok)
        return 1;
    doc.m_nAutoNavigationButtons = 0;
    doc.m_bShowSummaryTab = 0;

    // The TagSet tree holds the first tab; the recent paths lead to 10,000 tags of the others.
    CTreeCtrl &tagSet = views.tagSetView.m_TreeCtrl;
    const HTREEITEM setRoot = tagSet.InsertItem(u"Tag Set");
    const std::uint32_t first = CvDbE_LookUpKeyword("T0", root, 0, 0, 1);
    // The buttons are looked up beneath T0's own keyword and inserted directly under the root item
    // of the tree.
    for (int b = 0; b < kButtonsPerTab; ++b)
        CvDbE_PutTsInActiveTree(CvDbu_GetTS(CvDbE_LookUpKeyword(("B0_" + std::to_string(b)).c_str(), first, 0, 0, 1)),
                                setRoot, nullptr, &tagSet, nullptr, 1, 0, 0, &doc.m_AdditionalUserNames, 0, nullptr,
                                "en", 0);
    int recent = 0;
    // Starts at tab 1, since tab 0 is in the TagSet tree. Tabs 1 to 526 give 526 x 19 = 9,994
    // paths and the first 6 buttons of tab 527 the rest; the inner loop tests the limit too, so it
    // stops in the middle of that tab.
    for (int t = 1; t < kTabs && recent < kRecentPaths; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("T" + std::to_string(t)).c_str(), root, 0, 0, 1);
        for (int b = 0; tab && b < kButtonsPerTab && recent < kRecentPaths; ++b) {
            const std::uint32_t k =
                CvDbE_LookUpKeyword(("B" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1);
            // A path runs from the tab's node to the keyword's node and is closed by a zero entry.
            const LPARAM path[] = {reinterpret_cast<LPARAM>(CvDbu_GetTS(tab)), reinterpret_cast<LPARAM>(CvDbu_GetTS(k)),
                                   0};
            CCorvaneDoc::AddPathToList(&doc.m_recentTaps, path, CCorvaneDoc::kRecentTapWeight);
            ++recent;
        }
    }
    CPictureCtrl *slot = &views.pictureView.FocusSlotState();
    slot->path = u"/bench/Summer_Trip 2023/beach day.jpg";
    // The focus slot's tree is found at the slot's index plus one; its root item carries the
    // file's path.
    views.metadataView.GetTree(views.pictureView.m_focusSlot + 1)->InsertItem(slot->path.c_str());
    DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);

    CTagBagView bag;
    bag.SetDocument(&doc);
    if (!bag.Create(nullptr, u"bag", WS_VISIBLE, RECT{0, 0, 900, 400}, nullptr, 0))
        return 1;
    bag.GetWidget()->show();
    bag.OnInitialUpdate();
    // These settings are all int members of the document, so one loop over pointers to members
    // sets them to 1. m_nTagBagRecentlyUsedKeywords takes another value and is set on its own.
    for (int CCorvaneDoc::*setting :
         {&CCorvaneDoc::m_nTagBagPathSegment, &CCorvaneDoc::m_nTagBagMp3Strings, &CCorvaneDoc::m_nTagBagSummaryInfo,
          &CCorvaneDoc::m_nTagBagAutoShatter, &CCorvaneDoc::m_nTagBagAllTagsExtras,
          &CCorvaneDoc::m_nTagBagInternetSuggestions, &CCorvaneDoc::m_nTagbagShowImportableKeywords})
        doc.*setting = 1;
    doc.m_nTagBagRecentlyUsedKeywords = 0x10001;
    // An untimed fill with the sources switched on, so that work needed only the first time does
    // not count in the mean or pass for the worst fill.
    bag.PopulateButtons(0, 0);
    QApplication::processEvents();

    double total = 0, worst = 0;
    for (int f = 0; f < fills; ++f) {
        const auto start = Clock::now();
        bag.PopulateButtons(0, 0);
        // Handles the events the fill has left pending inside the timed span, so their cost
        // belongs to this fill and not to the next.
        QApplication::processEvents();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        total += ms;
        worst = std::max(worst, ms);
    }
    int shown = 0;
    // Counts the leading run of buttons in use and stops at the first idle one, or at a null
    // pointer.
    while (bag.GetButton(shown) && bag.GetButton(shown)->m_bInUse)
        ++shown;
    // total is in milliseconds: 200 fills in 4,000 ms print as 50.0 fills per second with a mean
    // of 20.00 ms.
    std::printf("%d recent paths, %d keywords read; %d fills of %d buttons: %.1f fills per second, mean %.2f ms, "
                "worst %.2f ms per fill\n",
                recent, kTabs * (kButtonsPerTab + 1), fills, shown, fills / (total / 1000.0), total / fills, worst);
    bag.DestroyWindow();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int fills = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    // The sandbox and install folder are set up before QApplication and the document exist, so
    // both start with those settings in place.
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tag_bag_fill_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    // The document, views and bag are locals of BenchFills, so they are destroyed while the
    // application object still lives and before the sandbox folder is removed.
    const int result = BenchFills(fills);
    std::filesystem::remove_all(dir);
    return result;
}
