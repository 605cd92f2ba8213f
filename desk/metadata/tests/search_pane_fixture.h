// The Search pane in the running frame over a catalogue of three pictures tagged beach, beach and city,
// and city (plus one carrying forty other tags, so that the tree scrolls), shared by the pane's tests.
#pragma once

#include "metadata/whack_search_view.h"

#include "menu_pick.h"
#include "running_frame.h"

#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "pictures/thumbnail_view.h"
#include "shell/corvane_app.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/controls.h"
#include "cvplatformgui/dialogs.h"
#include "cvstore/images.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "cvstore/search_context.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/xml_reader.h"

#include "cvtest/support.h"

#include <QDockWidget>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;
// Both the loop that writes the vocabulary and the loop that looks the tags up again run to this
// count and number from 100, so the names go from other100 to other139 and all have the same
// width.
constexpr int kOthers = 40;

// Replaces the thumbnail list the document talks to: the two overridden calls only record their
// arguments, so a test can read what a search sent to the strip without any thumbnails being
// loaded.
class Strip : public CThumbsListCtrl {
public:
    // The descriptor is copied by value because the unique_ptr parameter destroys the original
    // when the call returns.
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(*desc); }
    void SelectAll(int select, int focusFirst, int exceptFocus) override {
        selections.push_back({select, focusFirst, exceptFocus});
    }
    // Held in call order. SetUp empties this list once the pane has settled, but leaves selections
    // as it is.
    std::vector<CThumbListDesc> loads;
    std::vector<std::array<int, 3>> selections;
};

// Name, type and inner text are pasted in unescaped, so a name must not hold quotes or markup
// characters. Nesting comes from passing the result of one call as the inner text of another.
std::string Element(const std::string &name, const char *type, const std::string &inner = {}) {
    return "<cv:element cv:element_name='" + name + "' cvncs:buttontype='" + type + "'>" + inner + "</cv:element>";
}

class SearchPane : public desktest::RunningFrame {
protected:
    void SetUp() override {
        // The pane starts in the mode the settings hold.
        // The pane starts in the document's mode, which the document read from the settings when it was
        // made (before this set-up could write them).
        doc_.m_nSearchMode = CWhackSearchView::kModeStructured;
        RunningFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        // Set before the pane exists, so that what its first searches load goes to the recorder.
        doc_.m_pThumbsList = &strip_;
        MakeCatalogue();
        // The document publishes its view pointer when the pane has been made, which may take some
        // turns of the event loop. The pointers below can only be taken after that wait.
        frame_.OnShowPane(kPaneSearch);
        ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pWhackSearchView != nullptr; }));
        view_ = doc_.m_pWhackSearchView;
        search_ = &view_->GetAdvancedSearch();
        tree_ = &search_->GetTree();
        // A fixed size gives the click helpers the same layout in each test, and is small enough
        // for the forty other tags to overflow the tree.
        SizePane(QSize(300, 700));
        search_->RefreshSearch();
        // The tags sit one level below what a rerun opens.
        tree_->Expand(ItemOf(places_), TVE_EXPAND);
        tree_->Expand(ItemOf(others_), TVE_EXPAND);
        QCoreApplication::processEvents();
        // Drops the loads caused by set-up itself, after pending events have run, so a test starts
        // counting from zero.
        strip_.loads.clear();
    }
    void TearDown() override {
        // The context is destroyed and its pointer cleared before the base class tears the frame
        // down, so nothing that runs during that step can follow a freed pointer.
        CvDb_DestroySearchContext(doc_.m_pSearchContext);
        doc_.m_pSearchContext = nullptr;
        RunningFrame::TearDown();
    }

    void MakeCatalogue() {
        char uri[300] = {};
        CvMarkup_MakeUri("john", "places", 1, 0, uri, sizeof uri, 0);
        const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
        const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
        std::string others;
        for (int i = 0; i < kOthers; ++i)
            others += Element("other" + std::to_string(100 + i), "button");
        std::string vocabulary =
            "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
            "'>\n<cv:namespace cv:prefix='places' cv:uri='" + uri + "' cv:compartment='cvmd'>" +
            Element("Places", "tab",
                    Element("beach", "button") + Element("city", "button") + Element("note", "button")) +
            Element("Others", "tab", others) + "</cv:namespace>\n</xml>\n";
        // A result above zero counts as success. The lookups that follow depend on it, since they
        // find the tags this call puts in the store.
        CV_ERROR_STRUCT_T errors{};
        ASSERT_GT(CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"places", 0, 0, 0, &errors,
                                         nullptr, 0, 0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0,
                                         0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0),
                  0);
        CvDbu_FreeErrorList(&errors);
        // The root is found by the same URI buffer that was written into the vocabulary text, so
        // the two cannot drift apart.
        const uint32_t root = CvDbs_GetRoot(uri);
        places_ = CvDbE_LookUpKeyword("Places", root, 0, 0, 1);
        beach_ = CvDbE_LookUpKeyword("beach", places_, 0, 0, 1);
        city_ = CvDbE_LookUpKeyword("city", places_, 0, 0, 1);
        note_ = CvDbE_LookUpKeyword("note", places_, 0, 0, 1);
        others_ = CvDbE_LookUpKeyword("Others", root, 0, 0, 1);
        ASSERT_NE(beach_, 0u);
        ASSERT_NE(city_, 0u);
        for (int i = 0; i < kOthers; ++i)
            many_.push_back(CvDbE_LookUpKeyword(("other" + std::to_string(100 + i)).c_str(), others_, 0, 0, 1));
        // Beach is therefore on a and b, city on b and c, both together on b alone, and note on no
        // picture. The last picture shares no tag with the other three.
        Picture("a.jpg", {beach_});
        Picture("b.jpg", {beach_, city_});
        Picture("c.jpg", {city_});
        Picture("d.jpg", many_);
    }
    // Gathers the tags in a local set and then files the name under the temporary folder; no image
    // file is written here. A textKeyword of zero means the picture has no text value.
    void Picture(const std::string &name, const std::vector<uint32_t> &keywords, uint32_t textKeyword = 0,
                 const std::string &text = {}) {
        // The two time keywords are looked up on the first call only, with a nonzero taken_
        // marking that as done.
        if (!taken_) {
            taken_ = CvDbE_LookUpKeyword("DateTimeOriginal",
                                         CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
            created_ = CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"),
                                           0, 0, 1);
            ASSERT_NE(created_, 0u);
        }
        const uint32_t image = CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), name.c_str(), '/', 0);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (uint32_t k : keywords)
            CvMarkup_AugmentTags(&tags, k, 0, 0, 0);
        if (textKeyword) {
            // A resident text value: a tagged copy that the picture owns once it is a slot value.
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<int32_t>(text.size() + 1), 1, "test"));
            // The terminator is not copied, so it rests on the allocation coming back zeroed: for
            // "pier" 5 bytes are requested and 4 written.
            std::memcpy(copy, text.data(), text.size());
            CvMarkup_AugmentTags(&tags, textKeyword, 0, reinterpret_cast<uintptr_t>(copy), 0);
        }
        // Each picture gets the same value in both time fields, so time never tells two of them
        // apart.
        CvMarkup_AugmentTags(&tags, taken_, 0, 1600000000, 0);
        // Every catalogued file carries its creation time.
        CvMarkup_AugmentTags(&tags, created_, 0, 1600000000, 0);
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
    }
    std::u16string PathOf(const char *name) const { return cvplat::Utf8ToUtf16((dir_.path() / name).string()); }

    // The handle is read from the keyword's own record at each call rather than kept, so it
    // follows the tree if its items are rebuilt. The keyword must already have an item.
    HTREEITEM ItemOf(uint32_t keyword) const { return CvDbu_GetTS(keyword)->search_tree_item; }
    std::u16string Label(uint32_t keyword) const { return tree_->GetItemText(ItemOf(keyword)); }
    int Image(uint32_t keyword) const {
        int image = 0, selected = 0;
        tree_->GetItemImage(ItemOf(keyword), image, selected);
        return image;
    }
    // Indexes the document's live context directly by keyword, so it shows the state left by the
    // pane's latest action.
    uint32_t Status(uint32_t keyword) const { return doc_.m_pSearchContext->status[keyword]; }
    QTreeView *TreeView() const { return tree_->GetWnd()->GetTreeView(); }
    // Clicks the item at the place of its row the point names: its label, or its expand button.
    void ClickItem(HTREEITEM item, bool onButton) {
        RECT label{};
        // TRUE asks for the rectangle of the text alone, not the whole row.
        ASSERT_TRUE(tree_->GetWnd()->GetItemRect(item, &label, TRUE));
        QPoint at((label.left + label.right) / 2, (label.top + label.bottom) / 2);
        // The button lies left of the label, past 16 pixels and half an indentation step. With the
        // label at 100 and an indentation of 20, x becomes 100 - 16 - 10 = 74.
        if (onButton)
            at.setX(label.left - 16 - TreeView()->indentation() / 2);
        // The rectangle is in the tree view's coordinates, while the mouse event goes to the
        // viewport. The point is mapped back for the hit test, which proves before the click that
        // it lands on the wanted item and part.
        at = TreeView()->viewport()->mapFrom(TreeView(), at);
        UINT flags = 0;
        const QPoint inView = TreeView()->viewport()->mapTo(TreeView(), at);
        ASSERT_EQ(tree_->GetWnd()->HitTest(POINT{inView.x(), inView.y()}, &flags), item)
            << label.left << "," << label.top << " " << label.right << "," << label.bottom << " viewport "
            << TreeView()->viewport()->width() << "x" << TreeView()->viewport()->height() << " pane "
            << view_->GetWidget()->width();
        ASSERT_EQ(flags, onButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMLABEL);
        QTest::mouseClick(TreeView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // The pictures the store lists as carrying the keyword.
    std::vector<std::u16string> FilesCarrying(uint32_t keyword) {
        // A context of its own keeps this query from disturbing the results the pane holds in the
        // document's context.
        SearchContext *context = nullptr;
        CvDb_RefreshSearchContext(&context);
        CV_KWLIST_STRUCT_T list{0, 0, 1, nullptr, nullptr};
        CvMarkup_ModifyKwList(&list, keyword, 1, CV_KW_APPEND, "ssic");
        CvDbE_ShowImagesContaining(context, &list, 0);
        CvMarkup_FreeKwList(&list);
        std::vector<std::u16string> files;
        // The results form a chain: result_head is the first image, result_next gives the one
        // after it, and a value of zero or below ends it. The names are copied out before the
        // context is destroyed.
        for (int32_t image = context->result_head; image > 0; image = context->result_next[image])
            files.push_back(
                cvplat::Utf8ToUtf16(std::string(CvDbE_GetFolderName(image)) + "/" + CvDbE_LookupImageFilename(image)));
        CvDb_DestroySearchContext(context);
        std::sort(files.begin(), files.end());
        return files;
    }
    // Puts an expected list in the same order FilesCarrying returns, so the two can be compared
    // directly.
    static std::vector<std::u16string> Sorted(std::vector<std::u16string> files) {
        std::sort(files.begin(), files.end());
        return files;
    }
    // The pane floats so that it can take the size asked for.
    void SizePane(QSize size) {
        FloatPaneAtSize(view_->GetWidget(), size);
        // The window system or a minimum size could refuse the request, and later positions would
        // then be wrong.
        ASSERT_EQ(view_->GetWidget()->size(), size);
    }
    // Adds the tag to the section as a click would, keeping the Any Tag; reruns when asked.
    void Choose(uint32_t keyword, int section, bool rerun) {
        view_->GetSearchWhack().AddSearchButton(reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)), nullptr, section, 0, 1,
                                                0, 1, 0, rerun ? 1 : 0, nullptr);
    }
    QAction *ToolButton(int mode, UINT id) const { return view_->GetModeToolBar(mode)->FindButton(id); }

    cvtest::TempDir dir_{"search_pane"};
    // The document keeps a plain pointer to this member, so it has to outlive the running frame's
    // use of it.
    Strip strip_;
    // This pointer and the two below are borrowed from the pane, and are null until SetUp has
    // found it.
    CWhackSearchView *view_ = nullptr;
    CAdvancedSearch *search_ = nullptr;
    CTagTreeCtrl *tree_ = nullptr;
    uint32_t places_ = 0, beach_ = 0, city_ = 0, note_ = 0, others_ = 0, taken_ = 0, created_ = 0;
    // Kept in name order: the first entry is other100 and the last other139.
    std::vector<uint32_t> many_;
};

} // namespace
