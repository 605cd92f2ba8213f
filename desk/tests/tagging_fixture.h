// Shared by the tagging tests: two small vocabularies read through the store, a TagSet tree over them and
// two pictures, dog.jpg showing in the focus slot with its metadata tree holding Dog.
//
//   zoo (the user's own):  Animals (tab): Dog, Cat, Fox, Birds (buttontab): Owl
//                          Places (pool, 78): Paris
//   ref (mary's):          Colour (tab, read-only): Red, Blue
//   TagSet tree:           Animals (Dog, Cat, Birds: Owl), Places (Paris), Colour (Red, Blue)
//
// TaggingData fills a document that already has its panes (the running frame's); TaggingFixture gives a
// bare document the three views the data lives in; TappingFrame taps in the running program into a strip
// file that Done then writes.
#pragma once

#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/media_fakes.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/store_dumps.h"
#include "cvstore/whack_state.h"
#include "cvstore/xml_reader.h"
#include "cvtest/support.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/media_player.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/child_frm.h"
#include "tagging/tabview.h"
#include "tagtrees/active_tree_view.h"
#include "tagtrees/tag_tree_ctrl.h"
#include "tagtrees/tap_layout.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace desktest {

class TaggingData {
public:
    // Node kind of a pool outside tabs; the reader has no word for it, so Places is retyped after reading.
    static constexpr std::uint8_t kPoolType = 78;
    // The reader's document kind of a vocabulary.
    static constexpr std::int32_t kVocabularyDocument = 3;

    // Reads both vocabularies, fills the TagSet tree of the document's TagSet pane under a new root item,
    // makes the pictures in the folder and builds dog.jpg's tree in the picture pane's focus slot. The
    // document needs m_pActiveTreeView, m_pMetadataTreeView and m_pPictureView.
    void Build(CCorvaneDoc &doc, const std::filesystem::path &folder) {
        ASSERT_NE(doc.m_pActiveTreeView, nullptr);
        ASSERT_NE(doc.m_pMetadataTreeView, nullptr);
        ASSERT_NE(doc.m_pPictureView, nullptr);
        zooUri = Uri("username", "zoo");
        refUri = Uri("mary", "ref");
        ReadVocabularies(folder);
        if (::testing::Test::HasFatalFailure())
            return;
        FillTagSet(doc);
        MakePictures(folder);
        BuildFileTree(doc);
    }

    // The node record of a keyword, the word tree items carry.
    static perTreenode *Node(std::uint32_t keyword) { return CvDbu_GetTS(keyword); }
    static LPARAM Data(std::uint32_t keyword) { return reinterpret_cast<LPARAM>(CvDbu_GetTS(keyword)); }

    // The item of the keyword in the tree (searched depth first below start), or null.
    static HTREEITEM Find(CTreeCtrl &tree, std::uint32_t keyword, HTREEITEM first = nullptr) {
        for (HTREEITEM item = first ? first : tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item)) {
            if (static_cast<LPARAM>(tree.GetItemData(item)) == Data(keyword))
                return item;
            if (HTREEITEM below = tree.GetChildItem(item))
                if (HTREEITEM found = Find(tree, keyword, below))
                    return found;
        }
        return nullptr;
    }

    std::string zooUri, refUri;
    std::uint32_t zoo = 0, animals = 0, dog = 0, cat = 0, fox = 0, birds = 0, owl = 0, places = 0, paris = 0;
    std::uint32_t ref = 0, colour = 0, red = 0, blue = 0;

    // The TagSet tree and its items.
    CTreeCtrl *tagSet = nullptr;
    HTREEITEM tagSetRoot = nullptr, setAnimals = nullptr, setDog = nullptr, setCat = nullptr, setBirds = nullptr,
              setOwl = nullptr, setPlaces = nullptr, setParis = nullptr, setColour = nullptr;

    // dog.jpg's metadata tree (the focus slot's) with its root and Dog's item.
    CTreeCtrl *fileTree = nullptr;
    HTREEITEM fileRoot = nullptr, fileDog = nullptr;
    std::filesystem::path dogJpg, catJpg;

    static std::string Uri(const char *owner, const char *name) {
        char out[300] = {};
        EXPECT_EQ(CvMarkup_MakeUri(owner, name, 1, 0, out, sizeof out, 0), 0);
        return out;
    }
    static std::string Element(const char *name, const char *type, const std::string &inner = {},
                               const std::string &more = {}) {
        return std::string("<cv:element cv:element_name='") + name + "' cvncs:index='0' cvncs:buttontype='" + type +
               "'" + more + "><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + name +
               "</cv:friendly_name_text></cv:friendly_name>" + inner + "</cv:element>";
    }
    static std::string Vocabulary(const std::string &prefix, const std::string &uri, const std::string &content) {
        const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
        const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
               "'>\n<cv:namespace cv:prefix='" + prefix + "' cv:uri='" + uri +
               "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" + content +
               "</cv:namespace>\n</xml>\n";
    }

private:
    static std::string Errors(const CV_ERROR_STRUCT_T &errors) {
        std::string all;
        for (int i = 0; i < errors.count; ++i)
            all += cvplat::Utf16ToUtf8(errors.items[i]) + "\n";
        return all;
    }
    static std::uint32_t Child(std::uint32_t parent, const char *name) {
        return parent ? CvDbE_LookUpKeyword(name, parent, 0, 0, 1) : 0;
    }

    void ReadVocabularies(const std::filesystem::path &folder) {
        const std::string zooText =
            Vocabulary("zoo", zooUri,
                       Element("Animals", "tab",
                               Element("Dog", "button") + Element("Cat", "button") + Element("Fox", "button") +
                                   Element("Birds", "buttontab", Element("Owl", "button"))) +
                           Element("Places", "tab", Element("Paris", "button")));
        const std::string refText = Vocabulary(
            "ref", refUri,
            Element("Colour", "tab", Element("Red", "button") + Element("Blue", "button"), " cv:readonly='1'"));
        CV_ERROR_STRUCT_T errors{};
        // The user's own vocabulary comes from a file, as the program reads it ...
        const std::filesystem::path zooFile = folder / "zoo.cvtv";
        ASSERT_TRUE(cvtest::WriteFile(zooFile, zooText));
        FILE *file = std::fopen(zooFile.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const std::int32_t readZoo =
            CvDbE_ProcessXMLFile(kVocabularyDocument, file, nullptr, nullptr, 0, 0, u"zoo.cvtv", 0, 0, &errors, nullptr,
                                 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
        std::fclose(file);
        // ... and another owner's from a text, which makes nothing the user's.
        std::string writable = refText;
        const std::int32_t readRef = CvDbE_ProcessXMLString(
            writable.data(), nullptr, nullptr, 0, kVocabularyDocument, u"ref.cvtv", 0, 0, 0, &errors, nullptr, 0, 0, 0,
            0, 0, u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr, 0);
        const std::string report = Errors(errors);
        CvDbu_FreeErrorList(&errors);
        ASSERT_GT(readZoo, 0) << report;
        ASSERT_GT(readRef, 0) << report;

        zoo = CvDbs_GetRoot(zooUri.c_str());
        animals = Child(zoo, "Animals");
        dog = Child(animals, "Dog");
        cat = Child(animals, "Cat");
        fox = Child(animals, "Fox");
        birds = Child(animals, "Birds");
        owl = Child(birds, "Owl");
        places = Child(zoo, "Places");
        paris = Child(places, "Paris");
        ref = CvDbs_GetRoot(refUri.c_str());
        colour = Child(ref, "Colour");
        red = Child(colour, "Red");
        blue = Child(colour, "Blue");
        for (const std::uint32_t k : {animals, dog, cat, fox, birds, owl, places, paris, colour, red, blue}) {
            ASSERT_NE(k, 0u) << report;
            ASSERT_NE(Node(k), nullptr) << report;
        }
        Node(places)->node_type = kPoolType;
        Node(places)->initial_node_type = kPoolType;
    }

    void FillTagSet(CCorvaneDoc &doc) {
        tagSet = &doc.m_pActiveTreeView->m_TreeCtrl;
        tagSetRoot = tagSet->GetRootItem();
        if (!tagSetRoot)
            tagSetRoot = tagSet->InsertItem(u"Tag Set");
        // Leaf by leaf, so that Fox stays out; each brings its missing ancestors.
        for (const std::uint32_t k : {dog, cat, owl, paris, red, blue})
            ASSERT_NE(CvDbE_PutTsInActiveTree(Node(k), tagSetRoot, nullptr, tagSet, nullptr, 1, 0, 0,
                                              &doc.m_AdditionalUserNames, 0, nullptr, "en", 0),
                      nullptr)
                << "keyword " << k;
        setAnimals = Find(*tagSet, animals);
        setDog = Find(*tagSet, dog);
        setCat = Find(*tagSet, cat);
        setBirds = Find(*tagSet, birds);
        setOwl = Find(*tagSet, owl);
        setPlaces = Find(*tagSet, places);
        setParis = Find(*tagSet, paris);
        setColour = Find(*tagSet, colour);
        for (HTREEITEM item : {setAnimals, setDog, setCat, setBirds, setOwl, setPlaces, setParis, setColour})
            ASSERT_NE(item, nullptr);
        ASSERT_EQ(Find(*tagSet, fox), nullptr);
    }

    void MakePictures(const std::filesystem::path &folder) {
        dogJpg = folder / "dog.jpg";
        catJpg = folder / "cat.jpg";
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:sienna", dogJpg.string()}).exitCode, 0);
        ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:gray", catJpg.string()}).exitCode, 0);
    }

    void BuildFileTree(CCorvaneDoc &doc) {
        CPictureView &pictures = *doc.m_pPictureView;
        ASSERT_NE(pictures.GetFocusSlot(), nullptr);
        CPictureCtrl *slot = &pictures.FocusSlotState();
        slot->path = cvplat::Utf8ToUtf16(dogJpg.string());
        fileTree = doc.m_pMetadataTreeView->GetTree(pictures.m_focusSlot + 1);
        ASSERT_NE(fileTree, nullptr);
        fileTree->DeleteAllItems();
        fileRoot = fileTree->InsertItem(slot->path.c_str());
        // Dog below the file's root item, where a rebuild from the file puts its tags.
        perTreenode *toDog[] = {Node(animals)};
        fileDog = CvDb_NoteWhackedPath(toDog, 1, Node(dog), fileTree, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                       nullptr, 0, 1, "en", fileRoot, -1, nullptr, 1);
        ASSERT_NE(fileDog, nullptr);
        // Read from the file, not tapped: the path's items lose the green of a pending tap (a state is a
        // block of 115 images).
        constexpr int kStateBlock = 115;
        for (HTREEITEM x = fileDog; x && x != fileRoot; x = fileTree->GetParentItem(x)) {
            int image = 0, selected = 0;
            fileTree->GetItemImage(x, image, selected);
            fileTree->SetItemImage(x, image % kStateBlock, selected % kStateBlock);
        }
    }
};

class TaggingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        doc_.OnNewDocument();
        doc_.m_pActiveTreeView = &tagSetView_;
        doc_.m_pMetadataTreeView = &metadataView_;
        doc_.m_pPictureView = &pictureView_;
        data_.Build(doc_, dir_.path());
    }
    void TearDown() override {
        doc_.m_pActiveTreeView = nullptr;
        doc_.m_pMetadataTreeView = nullptr;
        doc_.m_pPictureView = nullptr;
    }

    Sandbox sandbox_{Sandbox::kFirstRun};
    cvtest::TempDir dir_{"tagging"};
    CCorvaneDoc doc_;
    CActiveTreeView tagSetView_;
    CMetadataTreeView metadataView_;
    CPictureView pictureView_;
    TaggingData data_;
};

// The mouse comes to rest over the widget with no button held (QTest moves the cursor itself then, and a
// move to where it already is reaches nobody).
inline void Hover(QWidget *w, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                     QGuiApplication::queryKeyboardModifiers());
    QApplication::sendEvent(w, &move);
}

// A short wave file that the sound output accepts.
inline void WriteWave(const std::filesystem::path &file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const char header[] = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0data\0\0\0\0";
    out.write(header, sizeof header - 1);
}

// Makes the TAP view over the fixture's document, 600 × 300 as a window of its own with its note hidden,
// and waits until it shows.
inline void ShowTapView(CTabView &tap, CCorvaneDoc &doc) {
    tap.SetDocument(&doc);
    ASSERT_TRUE(tap.Create(nullptr, u"tap", WS_VISIBLE, RECT{0, 0, 600, 300}, nullptr, 0));
    ASSERT_EQ(doc.m_pTabView, &tap);
    ASSERT_NE(tap.m_tabs.GetSafeHwnd(), nullptr) << "the view makes its tab row";
    tap.GetWidget()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tap.GetWidget()));
}

// The tagging fixture with the TAP view shown over its document and the TagSet pane knowing the document;
// the tabs and the view go at the end.
class TapViewFixture : public TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        if (HasFatalFailure())
            return;
        ShowTapView(tap_, doc_);
        if (HasFatalFailure())
            return;
        tagSetView_.SetDocument(&doc_);
    }
    void TearDown() override {
        tagSetView_.SetDocument(nullptr);
        tap_.ClearTabs();
        doc_.m_TapTabs = CvTapTabTables{};
        tap_.DestroyWindow();
        doc_.m_pTabView = nullptr;
        TaggingFixture::TearDown();
    }

    CTabView tap_;
};

// The running program whose TAP pane leaves no tabs behind for the next test.
class TapRunningFrame : public RunningFrame {
protected:
    // Shows the TAP pane floating at 600 x 300 over the fixture's data, built in the folder.
    CTabView &ShowTapPane(TaggingData &data, const std::filesystem::path &folder) {
        frame_.OnShowPane(kPaneTapInterface);
        EXPECT_NE(doc_.m_pTabView, nullptr);
        data.Build(doc_, folder);
        CTabView &tap = *doc_.m_pTabView;
        FloatPaneAtSize(tap.GetWidget(), QSize(600, 300));
        return tap;
    }
    void TearDown() override {
        if (CTabView *tap = doc_.m_pTabView)
            tap->ClearTabs();
        doc_.m_TapTabs = CvTapTabTables{};
        RunningFrame::TearDown();
    }
};

// The frame a user tags in: the ThumbStrip, Embedded Tags Tree and Preview panes shown in a 1200 x 800
// window and the TAP pane floating wide enough for its whole bar over the fixture's data.
class TaggingPanesFrame : public TapRunningFrame {
protected:
    void ShowTaggingPanes(TaggingData &data, const std::filesystem::path &folder) {
        Window()->resize(1200, 800);
        frame_.OnShowPane(kPaneThumbStrip);
        frame_.OnShowPane(kPaneEmbeddedTagsTree);
        frame_.OnShowPane(kPanePreview);
        ASSERT_TRUE(cvtest::SpinUntil(
            [&] { return doc_.m_pPictureView && doc_.m_pMetadataTreeView && doc_.m_pThumbnailView; }));
        CTabView &tap = ShowTapPane(data, folder);
        FloatPaneAtSize(tap.GetWidget(), QSize(1100, 300));
    }
    // Loads the folder into the ThumbStrip and waits for its `count` files; their paths in the strip's order.
    std::vector<std::u16string> LoadStrip(const std::filesystem::path &folder, int count) {
        CThumbsListCtrl &strip = doc_.m_pThumbnailView->m_wndThumbsList;
        doc_.m_pThumbsList = &strip;
        strip.LoadFromFolder(cvplat::Utf8ToUtf16(folder.string()), -1, 0, 0, 0, 0, CThumbnailView::kLatestTime, 0);
        // A strip loaded before may hold as many files: the wait is for this folder's.
        const std::u16string from = cvplat::Utf8ToUtf16((folder / "").string());
        EXPECT_TRUE(cvtest::SpinUntil([&] {
            return strip.GetFileCount() == count && strip.m_loading == 0 &&
                   (count == 0 || strip.GetThumbItem(0)->m_path.starts_with(from));
        }));
        QCoreApplication::processEvents();
        std::vector<std::u16string> paths;
        for (int i = 0; i < strip.GetFileCount(); ++i)
            paths.push_back(strip.GetThumbItem(i)->m_path);
        return paths;
    }
    // Opens the strip item as the ThumbStrip pane does for a click on it.
    void Open(int index) {
        doc_.m_pThumbnailView->m_wndThumbsList.SetItemSelection(index, 0, LVIS_SELECTED | LVIS_FOCUSED, 1);
        doc_.m_pPictureView->m_focusIndex = index;
        doc_.m_pPictureView->OpenFocusItem();
        QCoreApplication::processEvents();
    }
    // Presses the TAP pane's Done button (command 33127, captioned Apply), the bar's eleventh control.
    void PressDone() {
        auto *host = dynamic_cast<CChildFrm *>(frame_.GetPaneHost(kPaneTapInterface));
        ASSERT_NE(host, nullptr);
        QAction *done = host->GetToolBar()->GetControl(10);
        ASSERT_NE(done, nullptr);
        ASSERT_EQ(cvgui::CommandIdOf(done), 33127u);
        QToolButton *button = nullptr;
        for (QToolButton *b : host->GetToolBar()->GetToolBar()->findChildren<QToolButton *>())
            if (b->defaultAction() == done)
                button = b;
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // Waits until the commit of the preview slot's file has been written and the writer is idle.
    bool WaitForWrite(int slot) {
        return cvtest::SpinUntil([&] {
            return doc_.m_pPictureView->m_slots[static_cast<std::size_t>(slot)].pendingWrites == 0 &&
                   doc_.m_nPendingMetadataJobs == 0;
        });
    }
};

// The tagging panes shown over the shared data, with the install folder's pictures and a media player that
// plays nothing: what every test that taps, charts or commits in the running frame starts from. Message
// boxes a test hooks are unhooked again at the end.
class ShownTaggingPanes : public TaggingPanesFrame {
protected:
    void SetUp() override {
        CMediaPlayer::SetPlayerFactory([](QWidget *) { return std::make_unique<cvgui::FakeMediaPlayer>(); });
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        TaggingPanesFrame::SetUp();
        ASSERT_TRUE(dir_.ok());
        ShowTaggingPanes(data_, dir_.path());
    }
    void TearDown() override {
        doc_.ForgetPreloadJobs();
        cvgui::SetMessageBoxHook({});
        TaggingPanesFrame::TearDown();
        CMediaPlayer::SetPlayerFactory({});
    }
    // The focus file's tree, the one the tree pane shows.
    CMetadataTreeCtrl &Tree() { return doc_.m_pMetadataTreeView->CurrentTree(); }
    // The tree as text, for failure messages.
    std::string Dump() {
        const std::filesystem::path out = dir_.path() / "tree.txt";
        FILE *file = std::fopen(out.string().c_str(), "w");
        if (!file)
            return {};
        // The dump closes the file.
        CvDbT_DumpTree(CV_TREEDUMP_T{&Tree(), Tree().GetRootItem(), 0, file});
        return cvtest::ReadFile(out);
    }

    TaggingData data_;
    cvtest::TempDir dir_{"cvtagging"};
};

// The tagging panes over a strip of two pictures, a.jpg and b.jpg, with a.jpg open and the TAP pane drawn on
// its first tab: a press lands in a.jpg's tree in the Embedded Tags Tree pane, and Done writes that tree into
// a.jpg and moves on to b.jpg (with one file the strip's end would ask what comes next). Message boxes are
// noted and answered OK.
class TappingFrame : public ShownTaggingPanes {
protected:
    void SetUp() override {
        ShownTaggingPanes::SetUp();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            messages_.emplace_back(text);
            return IDOK;
        });
        const std::filesystem::path strip = dir_.path() / "strip";
        std::filesystem::create_directories(strip);
        for (const char *name : {"a.jpg", "b.jpg"})
            ASSERT_EQ(cvtest::Run({"convert", "-size", "64x48", "xc:teal", (strip / name).string()}).exitCode, 0);
        file_ = strip / "a.jpg";
        ASSERT_EQ(LoadStrip(strip, 2).front(), cvplat::Utf8ToUtf16(file_.string()));
        Open(0);
        ASSERT_NE(Tree().GetRootItem(), nullptr);
        doc_.m_nAutoNavigationButtons = 0;
        doc_.m_bAutoFinish = 0;
        DrawTapInterface(nullptr, 1, 0, &doc_, 1, 1, 0);
        ASSERT_EQ(Tap().m_tabs.GetItemText(0), u"Animals");
    }
    CTabView &Tap() { return *doc_.m_pTabView; }
    int StateOf(HTREEITEM item) {
        int image = 0, selected = 0;
        Tree().GetItemImage(item, image, selected);
        return TreeStateOfImage(image);
    }
    void SetState(HTREEITEM item, int state) {
        int image = 0, selected = 0;
        Tree().GetItemImage(item, image, selected);
        Tree().SetItemImage(item, image % kTreeIconsPerState + state * kTreeIconsPerState,
                            selected % kTreeIconsPerState + state * kTreeIconsPerState);
    }
    // Puts the keyword with its path into a.jpg's tree as a read of the file leaves it: black.
    HTREEITEM PutInFile(std::initializer_list<std::uint32_t> path, std::uint32_t keyword) {
        std::vector<perTreenode *> nodes;
        for (const std::uint32_t k : path)
            nodes.push_back(TaggingData::Node(k));
        HTREEITEM item = CvDb_NoteWhackedPath(nodes.data(), static_cast<std::int32_t>(nodes.size()),
                                              TaggingData::Node(keyword), &Tree(), 0, nullptr, 0, nullptr, 0, nullptr,
                                              nullptr, nullptr, 0, 1, "en", Tree().GetRootItem(), -1, nullptr, 1);
        for (HTREEITEM x = item; x && x != Tree().GetRootItem(); x = Tree().GetParentItem(x))
            SetState(x, kStateBlack);
        return item;
    }
    // Done, and the wait until a.jpg is written; then its own compartment's fields as exiftool lists them
    // ("Name: value" lines).
    std::string CommitAndReadBack() {
        const int slot = doc_.m_pPictureView->m_focusSlot;
        PressDone();
        EXPECT_TRUE(WaitForWrite(slot));
        return cvtest::Run({"exiftool", "-s2", "-XMP-cv:all", file_.string()}).out;
    }

    std::filesystem::path file_;
    std::vector<std::u16string> messages_;
};

} // namespace desktest
