// The TAP pane with one tab of 200 buttons whose captions have 5 to 20 characters, on Qt's offscreen
// platform with the pane shown: a light refresh of the pane, and the layout of the buttons after the pane
// was resized (alternating between two widths). Argument: the number of calls of each step (50 by
// default); the mean per call is printed. Then the TAP interface drawn from a TagSet tree of 10,000
// keywords (500 tabs of 20 buttons) with a focus file tagged with 200 of them, and the TagSet tree's items
// saved and restored.
#include "controls/tag_button.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/xml_reader.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tap_layout.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double MeanMs(int calls, const std::function<void(int)> &step) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        step(i);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

constexpr int kTabs = 500;
constexpr int kButtonsPerTab = 20;
constexpr int kTaggedOnFile = 200;

std::string Element(const std::string &name, const char *type, const std::string &inner = {}) {
    return "<cv:element cv:element_name='" + name + "' cvncs:index='0' cvncs:buttontype='" + type +
           "'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + name +
           "</cv:friendly_name_text></cv:friendly_name>" + inner + "</cv:element>";
}

// Reads a vocabulary of kTabs tabs of kButtonsPerTab buttons; its root keyword, or 0.
std::uint32_t ReadLargeVocabulary() {
    char uri[300] = {};
    if (CvMarkup_MakeUri("username", "bench", 1, 0, uri, sizeof uri, 0) != 0)
        return 0;
    std::string content;
    for (int t = 0; t < kTabs; ++t) {
        std::string buttons;
        for (int b = 0; b < kButtonsPerTab; ++b)
            buttons += Element("B" + std::to_string(t) + "_" + std::to_string(b), "button");
        content += Element("T" + std::to_string(t), "tab", buttons);
    }
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
                       "'>\n<cv:namespace cv:prefix='bench' cv:uri='" + uri +
                       "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" + content +
                       "</cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, 3, u"bench.cvtv", 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr,
                           0);
    CvDbu_FreeErrorList(&errors);
    return CvDbs_GetRoot(uri);
}

// The TAP interface drawn from a large TagSet tree and that tree's items saved and put back.
int BenchLayout(int calls) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    // Read after the new document, which starts the keyword store afresh.
    const std::uint32_t root = ReadLargeVocabulary();
    if (!root) {
        std::printf("the large vocabulary was not read\n");
        return 1;
    }
    CActiveTreeView tagSetView;
    CMetadataTreeView metadataView;
    CPictureView pictureView;
    doc.m_pActiveTreeView = &tagSetView;
    doc.m_pMetadataTreeView = &metadataView;
    doc.m_pPictureView = &pictureView;
    CTabView tap;
    tap.SetDocument(&doc);
    if (!tap.Create(nullptr, u"tap", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0))
        return 1;
    tap.GetNote().ShowWindow(SW_HIDE);
    tagSetView.SetDocument(&doc);

    CTreeCtrl &tagSet = tagSetView.m_TreeCtrl;
    HTREEITEM tagSetRoot = tagSet.InsertItem(u"Tag Set");
    auto *slot = pictureView.GetFocusSlot();
    slot->m_strPath = u"/bench/focus.jpg";
    CTreeCtrl *fileTree = metadataView.GetTree(pictureView.m_nFocusSlot + 1);
    fileTree->InsertItem(slot->m_strPath.c_str());
    int keywords = 0, tagged = 0;
    for (int t = 0; t < kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("T" + std::to_string(t)).c_str(), root, 0, 0, 1);
        for (int b = 0; tab && b < kButtonsPerTab; ++b) {
            const std::uint32_t k =
                CvDbE_LookUpKeyword(("B" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1);
            if (!k || !CvDbE_PutTsInActiveTree(CvDbu_GetTS(k), tagSetRoot, nullptr, &tagSet, nullptr, 1, 0, 0,
                                               &doc.m_AdditionalUserNames, 0, nullptr, "en", 0))
                continue;
            ++keywords;
            if ((t * kButtonsPerTab + b) % (kTabs * kButtonsPerTab / kTaggedOnFile) == 0 &&
                CvDb_InsertKwPathIntoMetadata(nullptr, k, fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0))
                ++tagged;
        }
    }
    DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0);
    std::printf("TagSet tree: %d keywords, %d tagged on the focus file, %d tabs drawn\n", keywords, tagged,
                tap.m_tabs.GetItemCount());
    const double draw = MeanMs(calls, [&](int) { DrawTapInterface(nullptr, 1, 0, &doc, 1, 1, 0); });
    const double roundTrip = MeanMs(calls, [&](int) {
        CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
        SaveTreeItems(&tagSet, tagSetRoot, 0, &saved, "sea0");
        CvDbu_ClearSubTree(&tagSet, tagSetRoot, CV_TREE_ACTIVE, 1, 1, nullptr, nullptr);
        RestoreTreeItems(&doc, &tagSet, tagSetRoot, nullptr, &saved, nullptr, nullptr);
        CvMarkup_FreeKwAllocList(&saved);
    });
    std::printf("DrawTapInterface, 10,000 keywords:  %.2f ms per call\n", draw);
    std::printf("SaveTreeItems + RestoreTreeItems:   %.2f ms per call (%u items after)\n", roundTrip,
                tagSet.GetCount());
    tap.ClearTabs();
    tap.DestroyWindow();
    doc.m_pActiveTreeView = nullptr;
    doc.m_pMetadataTreeView = nullptr;
    doc.m_pPictureView = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_tap_layout_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    CCorvaneDoc doc;
    CTabView tap;
    tap.SetDocument(&doc);
    if (!tap.Create(nullptr, u"tap", WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0))
        return 1;
    tap.GetNote().ShowWindow(SW_HIDE);
    tap.GetWidget()->show();
    tap.ApplyButtonFont();
    tap.m_tabs.InsertItem(0, u"Tab");
    tap.CreateTagButton(CTabView::kPoolSize);
    for (int i = 0; i < CTabView::kPoolSize; ++i) {
        CTagButton &button = *tap.GetButton(i);
        const std::u16string caption(static_cast<std::size_t>(5 + i % 16), static_cast<char16_t>(u'a' + i % 26));
        button.m_bInUse = TRUE;
        button.SetCaption(caption.c_str());
    }
    tap.LayoutButtons(-1, 0);
    QApplication::processEvents();

    const double refresh = MeanMs(calls, [&](int) {
        tap.RefreshPane(0, 0, TRUE);
        QApplication::processEvents();
    });
    const double layout = MeanMs(calls, [&](int i) {
        tap.GetWidget()->resize(i % 2 ? 600 : 450, 400);
        tap.LayoutButtons(-1, -1);
        QApplication::processEvents();
    });
    std::printf("buttons %d, content height %d\n", tap.m_nButtonCount, tap.m_nContentHeight);
    std::printf("RefreshPane (light), 200 buttons:   %.2f ms per call\n", refresh);
    std::printf("LayoutButtons after a resize:       %.2f ms per call\n", layout);
    tap.DestroyWindow();
    const int layoutResult = BenchLayout(std::max(1, calls / 10));
    std::filesystem::remove_all(dir);
    return layoutResult;
}
