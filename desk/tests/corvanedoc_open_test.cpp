// Opening files by kind in a running program: the suffix table, the read limits with their notice, the
// signature digest (checked against sha1sum's bytes in Python), folders by volume, pane arrangements, the
// media kinds, the result limit of the thumbstrip and outside programs started with the path as one
// argument.
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/clipboard.h"
#include "cvstore/episodes.h"
#include "cvstore/gps_tracks.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/xml_reader.h"
#include "fake_volumes.h"
#include "library/folder_view.h"
#include "library/import_view.h"
#include "pictures/metadata_change.h"
#include "pictures/picture_view.h"
#include "pictures/thumbnail_view.h"
#include "running_frame.h"
#include "shell/pane_arrangement_file.h"
#include "tagtrees/active_tree_view.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using desktest::RecordingDoc;
using desktest::RecordingFrame;

// The document with the parts that later work brings (signing, vocabularies, the chooser) noted.
class OpenDoc : public RecordingDoc {
public:
    // SignFile adds one entry per call, so the size of this list tells a test whether a request
    // led to a signature or was turned down.
    std::vector<std::string> signedDigests;
    std::vector<std::pair<std::u16string, int>> vocabularies;
    // The application name that ChooseApplication looks for among those offered. A name that is
    // not in the list gives -1, the same as a user who picks nothing.
    std::u16string choice;
    std::vector<std::u16string> offered;

    // Stands in for real signing: the fragment becomes "signed:" followed by the digest, cut to
    // the given size by snprintf, so a test can follow one digest from the file to the clipboard.
    int SignFile(CV_XML_STRUCT_T *, char *checksum, int, int, char *fragment, int size, int, intptr_t, const char *,
                 void *) override {
        signedDigests.emplace_back(checksum);
        std::snprintf(fragment, static_cast<std::size_t>(size), "signed:%s", checksum);
        return 0;
    }
    // Notes only the path and the "into" number, and reads nothing. The file need not hold a real
    // vocabulary.
    int LoadVocabularyFile(LPCWSTR path, LPCWSTR, int into, int *) override {
        vocabularies.emplace_back(path, into);
        return 0;
    }
    int ChooseApplication(const std::u16string &, const std::vector<std::u16string> &apps) override {
        offered = apps;
        const auto it = std::find(apps.begin(), apps.end(), choice);
        return it == apps.end() ? -1 : static_cast<int>(it - apps.begin());
    }
};

// The thumbstrip's list as far as opening files reaches it.
class Strip : public CThumbsListCtrl {
public:
    // Image ids in list order. The index of an id here is the place that a geotagging request has
    // to name.
    std::vector<std::uint32_t> selected;
    std::vector<std::u16string> added;
    std::vector<CThumbListDesc> loads;
    // Per geotagging start: (image, position) of each request in list order.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t>>> geotags;
    // Null means that StartMetadataChange only notes its requests. A test that wants the track
    // really read points this to its document, and sets it back afterwards.
    CCorvaneDoc *reader = nullptr;

private:
    // Owns the items whose raw pointers CollectItems hands out. They stay valid only until the
    // next CollectItems call, which clears this list. It is mutable because CollectItems is const.
    mutable std::vector<std::unique_ptr<CThumbItemData>> made_;

public:
    // Builds new items from the selected ids, in order. A nonzero "all" leaves the list empty, as
    // this strip keeps no items apart from the selection.
    int CollectItems(std::vector<CThumbItemData *> &out, int all) const override {
        out.clear();
        made_.clear();
        if (!all)
            for (const std::uint32_t image : selected) {
                made_.push_back(std::make_unique<CThumbItemData>());
                made_.back()->m_imageId = static_cast<std::int32_t>(image);
                out.push_back(made_.back().get());
            }
        return static_cast<int>(out.size());
    }
    // Empties the ids themselves, so a test has to fill "selected" again before it opens a second
    // track.
    void ClearSelection(BOOL, BOOL) override { selected.clear(); }
    CThumbItemData *AddFile(const std::u16string &path, ArrivalRecord *) override {
        added.push_back(path);
        return nullptr;
    }
    // Copies the description, because the unique_ptr destroys the original when this call returns.
    void LoadFromFileList(std::unique_ptr<CThumbListDesc> desc) override { loads.push_back(*desc); }
    // Notes each request as a pair of image id and position, and then disposes of the request list
    // on both paths: directly when there is no reader, or after the document has read the track.
    void StartMetadataChange(std::FILE *track, CV_KWLIST_STRUCT_T *requests,
                             const std::vector<CThumbItemData *> &items) override {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> list;
        for (int i = 0; i < requests->count; ++i) {
            // The list stores its values as integers, and here each one is the address of a
            // GpsMatch record. The records have to be read before FreeGpsRequests is called on the
            // list.
            const auto *match = reinterpret_cast<GpsMatch *>(requests->values[i]);
            list.emplace_back(static_cast<std::uint32_t>(requests->keys[i]), match->Index());
            // Each record names its file's place in the item list handed over with it.
            EXPECT_EQ(items.at(static_cast<std::size_t>(match->Index()))->m_imageId,
                      static_cast<std::int32_t>(requests->keys[i]));
        }
        geotags.push_back(list);
        // With no reader nobody else takes the track, so it is closed here. The null check is
        // needed because fclose must not be given a null pointer.
        if (!reader) {
            if (track)
                std::fclose(track);
            FreeGpsRequests(requests);
            return;
        }
        // As the strip's worker does: the document reads the track for the requests.
        reader->ImportParsedParamsFile(track, requests, CV_READ_GPS_TRACK, nullptr, nullptr);
        FreeGpsRequests(requests);
    }
};

using FocusPicture = CPictureView;

// The order of the members matters. They are destroyed from last to first, so strip_ goes before
// frame_ and doc_, and doc_ must not keep a pointer to it. TearDown sees to that.
class OpenFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // As the program's start sets it: summaries and analyser pictures go to this run's log folder.
        CvMarkup_SetLogRoot((sandbox_.LogFolder().string() + "/").c_str());
        // Both settings are cleared before CreateFrame, so that they already hold while the frame
        // is being built.
        doc_.m_nHelpOptionsMask = 0;
        doc_.m_nRunWizard = 0;
        ASSERT_TRUE(frame_.CreateFrame());
        doc_.HideSplashScreen();
        QCoreApplication::processEvents();
        // Set only after the frame exists and its pending events have run, so that opening files
        // from here on reaches the recording strip.
        doc_.m_pThumbsList = &strip_;
        // The hook takes the place of message boxes, which would otherwise wait for a user. It
        // reads answer_ at each call, so a test can change the reply between two opens.
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT type) {
            boxes_.emplace_back(text);
            boxTypes_.push_back(type);
            return answer_;
        });
        // Error lists are modal dialogs: note their text and close them.
        connect_ = std::make_unique<QTimer>();
        // Opening a file does not return while a modal dialog is up, so the test body cannot close
        // it. The dialog's own event loop keeps timers running, and this one looks every 20 ms for
        // a dialog to dismiss.
        QObject::connect(connect_.get(), &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // Only a dialog with a plain text field leaves an entry in errorLists_. Any other
            // modal dialog gets the Return key too, but is not noted.
            if (auto *text = modal->findChild<QPlainTextEdit *>())
                errorLists_.push_back(text->toPlainText().toStdString());
            QTest::keyClick(modal, Qt::Key_Return);
        });
        connect_->start(20);
    }
    // The timer and the hook both hold "this", so they go first. The list pointer is cleared
    // before the window is destroyed and before strip_ ends. The window is destroyed only if it
    // still has a handle, since CreateFrame may have failed.
    void TearDown() override {
        connect_.reset();
        cvgui::SetMessageBoxHook({});
        doc_.m_pThumbsList = nullptr;
        if (frame_.GetSafeHwnd())
            frame_.DestroyWindow();
    }

    fs::path Write(const std::string &name, const std::string &data) {
        const fs::path p = dir_.path() / name;
        EXPECT_TRUE(cvtest::WriteFile(p, data));
        return p;
    }
    std::u16string U(const fs::path &p) { return cvplat::Utf8ToUtf16(p.string()); }
    BOOL Open(const fs::path &p) { return doc_.CvFileOpen(U(p), U(p)); }

    desktest::Sandbox sandbox_;
    FakeClock clock_;
    CCorvaneApp app_;
    OpenDoc doc_;
    RecordingFrame frame_;
    Strip strip_;
    cvtest::TempDir dir_{"cvdesk_open"};
    std::vector<std::u16string> boxes_;
    std::vector<UINT> boxTypes_;
    std::vector<std::string> errorLists_;
    // The reply to each message box until a test sets another one.
    int answer_ = IDOK;
    std::unique_ptr<QTimer> connect_;
};

// Case does not matter, and the result has the table's own spelling: "song.MP3" gives "mp3" and
// "pack.CVL" gives "CVL". Some kinds match without a dot, as "/x/abccvmc" and "/data/mp3" show,
// while "abccvt" and "abccvl" match nothing. Longer endings must not be taken for shorter ones:
// "a.cvlp" is CVLP, not CVL. An unknown ending gives an empty string, not null.
TEST(OpenKinds, TheEndOfThePathDecidesTheKind) {
    const struct {
        const char16_t *path;
        const char *kind;
    } cases[] = {
        {u"photo.IPTC", "IPTC"}, {u"photo.iptc", "IPTC"}, {u"a.cvtvq", "CVTVQ"}, {u"a.cvtvm", "CVTVM"},
        {u"a.cvtv", "CVTV"},     {u"notes.cvt", "CVT"},   {u"/x/abccvt", ""},    {u"/x/abccvmc", "cvmc"},
        {u"x.cvxd", "cvxd"},     {u"pack.CVL", "CVL"},    {u"abccvl", ""},       {u"track.gpx", "GPX"},
        {u"song.MP3", "mp3"},    {u"a.cvlp", "CVLP"},     {u"set.cvts", "CVTS"}, {u"find.cvsq", "CVSQ"},
        {u"IMG_0001.JPG", ""},   {u"/data/mp3", "mp3"},   {u"x.cvmd", "CVMD"},   {u"x.cvm0", "CVM0"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(CCorvaneDoc::OpenKindOf(c.path), c.kind) << cvplat::Utf16ToUtf8(c.path);
}

TEST_F(OpenFiles, KindsGoToTheirConsumersAndFoldersByVolume) {
    EXPECT_EQ(Open(Write("x.cvxd", "<x/>")), 1);
    EXPECT_EQ(Open(Write("notes.cvt", "<x/>")), 0);
    Open(Write("pack.cvlp", "<x/>"));
    // The name ends in "cvt" but has no dot, so it must reach neither the vocabularies nor the
    // thumbstrip. The exact lists compared below would show an extra entry.
    Open(Write("abccvt", "<x/>"));
    Open(Write("IMG.JPG", "jpeg"));
    // The second number is the "into" argument: 0 for a .cvt file and 1 for a .cvlp file.
    const std::vector<std::pair<std::u16string, int>> vocabularies = {{U(dir_.path() / "notes.cvt"), 0},
                                                                      {U(dir_.path() / "pack.cvlp"), 1}};
    EXPECT_EQ(doc_.vocabularies, vocabularies);
    EXPECT_EQ(strip_.added, std::vector<std::u16string>{U(dir_.path() / "IMG.JPG")});
    EXPECT_TRUE(boxes_.empty());

    // A folder named like a kind is a folder: fixed volumes give library folders, others the Import mode.
    desktest::FakeVolumes volumes;
    // The same folder name on both volumes leaves the kind of volume as the only difference
    // between the two opens. By its path alone, "mp3" would count as a music file.
    fs::create_directories(volumes.D() / "mp3");
    fs::create_directories(volumes.E() / "mp3");
    ASSERT_NE(doc_.m_pFolderView, nullptr);
    Open(volumes.D() / "mp3");
    // Asks the store for the folder's flags, so the check covers what was recorded there and not
    // just what a pane shows.
    const auto monitored = [](const fs::path &folder) {
        return (CvDbE_GetDirectoryFlagsA(folder.string().c_str()) & CV_FOLDER_MONITORED) != 0;
    };
    EXPECT_TRUE(monitored(volumes.D() / "mp3"));
    Open(volumes.E() / "mp3");
    EXPECT_EQ(doc_.m_nWorkMode, 6);
    ASSERT_NE(doc_.m_pImportView, nullptr);
    // The Import pane's sources were read again from the volumes of now; a folder is no entry of theirs.
    const std::vector<std::u16string> sources = doc_.m_pImportView->GetSourceTexts();
    EXPECT_NE(std::find(sources.begin(), sources.end(), u"E:\\ (Removable Drive)"), sources.end());
    EXPECT_EQ(doc_.m_pImportView->GetSelectedSource(), nullptr);
    EXPECT_FALSE(monitored(volumes.E() / "mp3"));
}

// Each limit is one byte below a power of two: 65535 for the .IPTC and .BBI files and 524287 for
// .cvmd. The 1000-byte file is the counter-case, read whole and with no notice.
TEST_F(OpenFiles, LongFilesAreReadToTheLimitAndTheErrorListSaysSo) {
    const struct {
        const char *name;
        std::size_t size;
        std::size_t read;
    } cases[] = {
        {"photo.IPTC", 70000, 65535},
        {"short.IPTC", 1000, 1000},
        {"data.BBI", 70000, 65535},
        {"own.cvmd", 600000, 524287},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::size_t>> reads;
        // The callback refers to "reads", which lives for one pass of the loop only. Each pass
        // installs a new callback, and the last one is removed after the loop so that none
        // outlives its list.
        doc_.m_OnFileTextRead = [&](std::string_view kind, std::size_t length) { reads.emplace_back(kind, length); };
        errorLists_.clear();
        const fs::path file = Write(c.name, std::string(c.size, ' '));
        Open(file);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].second, c.read);
        const bool named = std::any_of(errorLists_.begin(), errorLists_.end(), [&](const std::string &text) {
            return text.find(file.string() + ": the file is longer than " + std::to_string(c.read)) !=
                   std::string::npos;
        });
        // The notice must appear exactly when something was cut off. For 70000 bytes with 65535
        // read it is expected; for 1000 of 1000 it must be missing.
        EXPECT_EQ(named, c.read < c.size);
    }
    doc_.m_OnFileTextRead = {};
}

// Works out the expected digest independently of the program. The file is read in pieces of 1 MiB,
// so the 600 MiB case does not have to fit in memory at once.
std::string PythonDigest(const fs::path &file) {
    // sha1sum's digest with the bytes of each 4-byte group reversed.
    return cvtest::Run({"python3", "-c",
                        "import hashlib,sys\n"
                        "h=hashlib.sha1()\n"
                        "f=open(sys.argv[1],'rb')\n"
                        "for b in iter(lambda: f.read(1<<20), b''): h.update(b)\n"
                        "d=h.digest()\n"
                        "print(''.join(d[i:i+4][::-1].hex() for i in range(0,20,4)), end='')",
                        file.string()})
        .out;
}

TEST_F(OpenFiles, SignatureDigestIsSha1WithEachWordReversed) {
    const fs::path abc = Write("abc.ssig", "abc");
    // The SHA-1 of "abc" begins a9993e36 4706816a. With the four bytes of each group reversed this
    // becomes 363e99a9 6a810647, the start of the expected text.
    EXPECT_EQ(CCorvaneDoc::FileSignatureDigest(U(abc)), "363e99a96a81064771253eba6cc250789dd8d09c");
    EXPECT_EQ(PythonDigest(abc), "363e99a96a81064771253eba6cc250789dd8d09c");
    // Past 512 MiB the bit count needs more than 32 bits.
    const fs::path big = dir_.path() / "big.ssig";
    // 600 MiB are 629145600 bytes or 5033164800 bits, above the 4294967295 that 32 bits can hold.
    // truncate sets the size without writing the data, so the file is made quickly.
    ASSERT_EQ(cvtest::Run({"truncate", "-s", "600M", big.string()}).exitCode, 0);
    EXPECT_EQ(CCorvaneDoc::FileSignatureDigest(U(big)), PythonDigest(big));
    fs::remove(big);
    // A file that cannot be opened gives an empty string, which differs from the digest of an
    // empty file.
    EXPECT_EQ(CCorvaneDoc::FileSignatureDigest(U(dir_.path() / "missing.ssig")), "");
}

TEST_F(OpenFiles, SignatureRequestsOfOtherProgramsWaitForTheUser) {
    const fs::path abc = Write("abc.ssig", "abc");
    // File Open: signed at once, the authenticator on the clipboard.
    Open(abc);
    ASSERT_EQ(doc_.signedDigests, std::vector<std::string>{"363e99a96a81064771253eba6cc250789dd8d09c"});
    std::u16string clip;
    ASSERT_TRUE(cvgui::ClipboardPort::GetText(clip));
    // The clipboard holds the fragment that OpenDoc::SignFile wrote, which shows that the digest
    // went through signing and was not copied there directly.
    EXPECT_EQ(clip, u"signed:363e99a96a81064771253eba6cc250789dd8d09c");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"Authenticator data is in the clipboard");

    // Another program's request: the question comes first, and "No" signs nothing.
    boxes_.clear();
    answer_ = IDNO;
    frame_.OpenPathFromMessage(U(abc));
    ASSERT_EQ(boxes_.size(), 1u);
    // The low four bits of a message box type select its buttons. The mask drops the icon and
    // default button flags, which may vary.
    EXPECT_EQ(boxTypes_.back() & 0xF, static_cast<UINT>(MB_YESNO));
    // Still the one signature from File Open, so answering "No" added none.
    EXPECT_EQ(doc_.signedDigests.size(), 1u);
    answer_ = IDYES;
    frame_.OpenPathFromMessage(U(abc));
    EXPECT_EQ(doc_.signedDigests.size(), 2u);
    // The mark for a foreign request must be cleared again once the request is done, or a later
    // File Open would be taken for one too.
    EXPECT_FALSE(doc_.m_bOpeningForOtherProgram);
}

TEST_F(OpenFiles, PaneArrangementSwitchesToCustomOrChangesNothing) {
    const fs::path good = dir_.path() / "good.cvpa";
    std::error_code ec;
    // Saving the frame's present layout gives a file that is certain to fit the panes of this
    // frame.
    ASSERT_TRUE(WritePaneArrangement(good, frame_.GetPaneManager().SaveLayout(), ec));
    doc_.m_nWorkMode = 1;
    Open(good);
    EXPECT_EQ(doc_.m_nWorkMode, 9);
    EXPECT_EQ(doc_.m_nPrevWorkMode, 1);
    EXPECT_TRUE(boxes_.empty());

    // A mode other than 9 is needed here, because the good file has just set 9 and a wrong switch
    // would otherwise go unnoticed.
    doc_.m_nWorkMode = 3;
    const std::string before = frame_.GetPaneManager().SaveLayout();
    // The file is well-formed XML with the expected elements, so it is the layout text inside that
    // has to be refused. Mode and panes must both stay as they were, with one message box.
    Open(Write("bad.cvpa", "<DockingPaneLayouts><Layout>not a layout</Layout></DockingPaneLayouts>"));
    EXPECT_EQ(doc_.m_nWorkMode, 3);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(frame_.GetPaneManager().SaveLayout(), before);
}

TEST_F(OpenFiles, MusicTagStringsThatFailAreTold) {
    // The tab view must exist before the file is opened, which the next line asserts.
    frame_.OnShowPane(kPaneTapInterface);
    ASSERT_NE(doc_.m_pTabView, nullptr);
    // Cleared by hand, so that TRUE at the end can only come from a redraw during the open.
    doc_.m_TapTabs.bDrawn = FALSE;
    Open(dir_.path() / "missing.cvds");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], u"Failed to load the CVDS Tags");
    ASSERT_NE(doc_.m_pActiveTreeView, nullptr);
    EXPECT_TRUE(doc_.m_TapTabs.bDrawn) << "the TAP pane is drawn again from its first tab";
}

TEST_F(OpenFiles, GpsTracksGoToTheSelectedItemsOnly) {
    const fs::path track = Write("walk.gpx", "<gpx version='1.1'><trk><trkseg/></trk></gpx>");
    Open(track);
    EXPECT_TRUE(strip_.geotags.empty()) << "no item selected, no geotagging";
    strip_.selected = {7, 9};
    Open(track);
    ASSERT_EQ(strip_.geotags.size(), 1u);
    // From the last selected to the first, each with its place among the selected.
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {{9, 1}, {7, 0}};
    EXPECT_EQ(strip_.geotags[0], expected);
    EXPECT_TRUE(strip_.selected.empty()) << "all items deselected";

    // A track longer than the reader takes: read to its limit, and the error list says so.
    const fs::path csv = Write("walk.csv", "lat,lon,utc_d,utc_t\n46.5,8.0,2020/09/13,12:00:00\n"
                                           "46.6,8.1,2020/09/13,13:00:00\n");
    const fs::path made = dir_.path() / "made.gpx";
    // gpsbabel reads the two rows as waypoints. The transform filter makes a track of them, and
    // "del" drops the waypoints themselves.
    ASSERT_EQ(cvtest::Run({"gpsbabel", "-i", "unicsv", "-f", csv.string(), "-x", "transform,trk=wpt,del", "-o", "gpx",
                           "-F", made.string()})
                  .exitCode,
              0);
    // The spaces follow the complete track, so the part within the limit still holds all the
    // points, while the file as a whole is longer than 524287 bytes.
    const fs::path padded = Write("padded.gpx", cvtest::ReadFile(made) + std::string(600000, ' '));
    // From here on StartMetadataChange passes the track to the document, which is where the limit
    // applies. Without a reader the track would be closed unread and no error list would appear.
    strip_.reader = &doc_;
    strip_.selected = {7, 9};
    errorLists_.clear();
    Open(padded);
    strip_.reader = nullptr;
    // The first geotagging is still in the list, so the second one makes two.
    ASSERT_EQ(strip_.geotags.size(), 2u);
    const bool named = std::any_of(errorLists_.begin(), errorLists_.end(), [](const std::string &text) {
        return text.find("524287") != std::string::npos && text.find("padded.gpx") != std::string::npos;
    });
    EXPECT_TRUE(named) << (errorLists_.empty() ? std::string("no error list") : errorLists_[0]);
}

TEST_F(OpenFiles, MediaKindTestsAndManagedKinds) {
    EXPECT_TRUE(doc_.IsPhotoFile(u"IMG.JPG"));
    EXPECT_TRUE(doc_.IsPhotoFile(u"a.b.tif"));
    EXPECT_FALSE(doc_.IsPhotoFile(u"README"));
    // Only the part after the last dot counts, so "tif" at the front does not make a photo.
    EXPECT_FALSE(doc_.IsPhotoFile(u"tif.b"));
    EXPECT_TRUE(doc_.IsMusicFile(u"x.Mp3"));
    EXPECT_TRUE(doc_.IsSchematicFile(u"plan.svg"));

    doc_.m_bManagePhotos = 1;
    doc_.m_bManageMusic = 0;
    doc_.m_bManageVideos = 0;
    // The flags were set directly, so they have to be published before the media tests below can
    // rely on them.
    doc_.PublishManagedKinds();
    EXPECT_FALSE(doc_.IsManagedMediaFile(u"x.mp3"));
    // The command switches photos off. They were the last managed kind, so music is switched on in
    // their place.
    frame_.SendMessage(WM_COMMAND, 33089, 0);
    EXPECT_EQ(doc_.m_bManagePhotos, 0);
    EXPECT_EQ(doc_.m_bManageMusic, 1) << "one kind stays managed";
    EXPECT_TRUE(doc_.IsManagedMediaFile(u"x.mp3"));

    // Videos on asks first: "OK" abandons, "Try it" goes on.
    for (const char *button : {"OK", "Try it"}) {
        // SendMessage does not return until the dialog is answered, so the click has to be
        // arranged beforehand and run from the dialog's event loop.
        cvtest::Soon([button] {
            QWidget *modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            for (QPushButton *b : modal->findChildren<QPushButton *>())
                if (b->text() == QString::fromUtf8(button))
                    b->click();
        });
        // The fixture's timer would press Return in this dialog and might answer it before the
        // wanted button is clicked. It runs again as soon as the command has returned.
        connect_->stop();
        frame_.SendMessage(WM_COMMAND, 33260, 0);
        connect_->start(20);
        EXPECT_EQ(doc_.m_bManageVideos, std::string(button) == "Try it" ? 1 : 0) << button;
    }
    // Music off leaves videos; videos off then brings photos back.
    frame_.SendMessage(WM_COMMAND, 33090, 0);
    frame_.SendMessage(WM_COMMAND, 33260, 0);
    EXPECT_EQ(doc_.m_bManageMusic, 0);
    EXPECT_EQ(doc_.m_bManageVideos, 0);
    EXPECT_EQ(doc_.m_bManagePhotos, 1);
}

TEST_F(OpenFiles, ResultsOverTheLimitLoadNothingAndNameBothCounts) {
    std::vector<int32_t> images;
    // The images are only entered in the store by name. No picture files are written, as the limit
    // concerns the count alone.
    for (int i = 0; i < 501; ++i)
        images.push_back(static_cast<int32_t>(
            CvDbE_SpecifyImageFilenameA(dir_.path().c_str(), ("p" + std::to_string(i) + ".jpg").c_str(), '/', 0)));
    SearchContext *context = nullptr;
    CvDbE_CraftSearchContext(images.data(), 501, &context);
    ASSERT_NE(context, nullptr);
    doc_.m_nSearchOptions = 1;
    // One below the 501 results, the smallest excess there can be. Setting 501 further down checks
    // that a count equal to the limit is still allowed.
    doc_.m_nMaxSearchResult = 500;
    doc_.ShowFilesInThumbStrip(context, 3, 1, nullptr);
    EXPECT_TRUE(strip_.loads.empty());
    ASSERT_NE(doc_.m_pThumbnailView, nullptr);
    const std::string strip = cvplat::Utf16ToUtf8(doc_.m_pThumbnailView->m_strStatusText);
    const std::string status = cvplat::Utf16ToUtf8(doc_.statusTexts.back());
    for (const std::string &text : {strip, status}) {
        EXPECT_NE(text.find("501"), std::string::npos) << text;
        EXPECT_NE(text.find("500"), std::string::npos) << text;
    }
    EXPECT_EQ(strip, "The search returned 501 results. The limit is 500. Please refine the search or increase the "
                     "result limit.");

    // At the limit the files load, in the result's order.
    doc_.m_nMaxSearchResult = 501;
    doc_.ShowFilesInThumbStrip(context, 3, 1, u"Found");
    // Exactly one load, since the refused call before it made none. The same search context serves
    // both calls and is freed by the test at the end.
    ASSERT_EQ(strip_.loads.size(), 1u);
    ASSERT_EQ(strip_.loads[0].m_files.size(), 501u);
    EXPECT_EQ(strip_.loads[0].m_files[0], U(dir_.path() / "p0.jpg"));
    EXPECT_EQ(strip_.loads[0].m_focus, 0);
    EXPECT_EQ(doc_.m_pThumbnailView->m_strCaption, u"Found");
    EXPECT_EQ(doc_.m_pThumbnailView->m_strStatusText, u"");
    CvDb_DestroySearchContext(context);
}

TEST_F(OpenFiles, SavedSearchSummaryListsTheMatchingImagesOnly) {
    // A namespace with the tag "alps", and two pictures of which one carries it.
    char uri[300] = {};
    CvMarkup_MakeUri("john", "trips", 1, 0, uri, sizeof uri, 0);
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string vocabulary = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                             "'>\n<cv:namespace cv:prefix='trips' cv:uri='" + uri +
                             "' cv:compartment='cvmd'><cv:element cv:element_name='alps' cvncs:buttontype='button'/>"
                             "</cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    ASSERT_GT(CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"trips", 0, 0, 0, &errors, nullptr, 0,
                                     0, 0, 0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, nullptr, 0, nullptr, 0),
              0);
    CvDbu_FreeErrorList(&errors);
    const uint32_t alps = CvDbE_LookUpKeyword("alps", CvDbs_GetRoot(uri), 0, 0, 1);
    ASSERT_NE(alps, 0u);
    const std::string folder = (dir_.path() / "pics").string();
    const uint32_t tagged = CvDbE_SpecifyImageFilenameA(folder.c_str(), "tagged.jpg", '/', 0);
    CvDbE_SpecifyImageFilenameA(folder.c_str(), "plain.jpg", '/', 0);
    // Searches take dated pictures: the tagged one was taken on a day of 2020.
    const uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    ASSERT_NE(taken, 0u);
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, alps, 0, 0, 0);
    CvMarkup_AugmentTags(&tags, taken, 0, 1600000000, 0);
    ASSERT_EQ(CvDbE_MoveImage(tagged, 0, &tags), 0);
    CvMarkup_ReleaseTags(&tags);
    // An undated picture would not be found by the search, so this stops the test early if the
    // date did not reach the store.
    ASSERT_NE(CvDbE_GetEpisodeDate(tagged, 0, 0, 0, 1), CV_UNDATED);

    // The saved search as the store writes it, with a request for the summary as comma-separated text.
    SearchContext *context = nullptr;
    CvDb_RefreshSearchContext(&context);
    int32_t group = 1, result = 0;
    CvDbE_AugmentSearch(CvDbu_GetTS(alps), static_cast<int32_t>(alps), context, &group, 0, 2, 1, &result);
    ASSERT_EQ(result, 1);
    CvDbE_DoSearch(&context);
    // Checks the search itself before it is saved. A later failure then points to saving, opening
    // or the summary, not to the tags.
    ASSERT_EQ(Lookup_and_head(context), static_cast<int32_t>(tagged)) << "the search as run finds the picture";
    CV_XML_STRUCT_T xml{};
    xml.tag = "test";
    const CV_TAGSET_HEADER_T header{};
    CvDb_SaveSearch(context, &xml, &header);
    // The text is taken by its length into a string of its own, because the buffer is freed on the
    // next line.
    std::string saved(xml.text, xml.used);
    CvMarkup_xml_free(xml.text);
    CvDb_DestroySearchContext(context);
    const std::size_t element = saved.find("<cv:searchterm");
    ASSERT_NE(element, std::string::npos) << saved;
    // Placed right behind the element name, so the attribute becomes part of the first search
    // term's start tag. The leading space keeps it apart from the name.
    saved.insert(element + std::strlen("<cv:searchterm"), " cv:search_result='cstext'");
    ASSERT_NE(saved.find("alps"), std::string::npos) << saved;

    Open(Write("find.cvsq", saved));
    // The summary lands in the log root that SetUp pointed to this run's sandbox.
    const std::string summary = cvtest::ReadFile(sandbox_.LogFolder() / "ssr.txt");
    EXPECT_NE(summary.find("tagged.jpg"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("plain.jpg"), std::string::npos) << summary;
    EXPECT_TRUE(errorLists_.empty());
}

// A program that writes its arguments as JSON next to itself.
fs::path MakeStub(const fs::path &folder) {
    const fs::path stub = folder / "stub.py";
    // The arguments go to a .tmp file that is then renamed. args.json therefore appears only when
    // complete, and the waiting test cannot read half of it.
    cvtest::WriteFile(stub, "#!/usr/bin/env python3\nimport json, os, sys\n"
                            "out = os.path.join(os.path.dirname(sys.argv[0]), 'args.json')\n"
                            "open(out + '.tmp', 'w').write(json.dumps(sys.argv[1:]))\n"
                            "os.replace(out + '.tmp', out)\n");
    // The stub is started as a program through its first line, which needs the execute permission.
    fs::permissions(stub, fs::perms::owner_all);
    return stub;
}

TEST_F(OpenFiles, PhotoEditorGetsTheFocusFileAsOneArgument) {
    const fs::path stub = MakeStub(dir_.path());
    const fs::path args = dir_.path() / "args.json";
    // Quotes, spaces and something that looks like an option: if the path were pasted into the
    // command line before it is split, it would break into several arguments.
    const fs::path focus = Write("it's \"x\" -y.jpg", "jpeg");
    const auto launched = [&](const std::string &expected) {
        // A started program may take a while on a loaded machine: up to half a minute.
        bool written = false;
        for (int i = 0; i < 6 && !written; ++i)
            written = cvtest::SpinUntil([&] { return fs::exists(args); });
        EXPECT_TRUE(written);
        EXPECT_EQ(cvtest::ReadFile(args), expected);
        // Removed after each check, so that the next wait cannot be satisfied by the file of an
        // earlier launch.
        fs::remove(args);
    };
    const std::string pathJson =
        cvtest::Run({"python3", "-c", "import json,sys; print(json.dumps([sys.argv[1]]), end='')", focus.string()}).out;

    FocusPicture picture;
    picture.m_focusPath = U(focus);
    CPictureView *before = doc_.m_pPictureView;
    // The document now points to a local object. The former view is put back further down, before
    // "picture" goes out of scope.
    doc_.m_pPictureView = &picture;
    strip_.m_focusIndex = 0;
    doc_.m_strPhotoAppCmdLine = U("'" + stub.string() + "' '%s'");
    frame_.SendMessage(WM_COMMAND, 33118, 0);
    launched(pathJson);
    EXPECT_EQ(doc_.m_strExternalEditPath, U(focus));
    EXPECT_EQ(doc_.m_nExternalEditItem, 0);

    // A stray "%d" of an old line is passed as it stands.
    doc_.m_strPhotoAppCmdLine = U("'" + stub.string() + "' %d '%s'");
    frame_.SendMessage(WM_COMMAND, 33118, 0);
    // pathJson is a list with one entry. Without its opening bracket it becomes the rest of a
    // two-entry list, so the expected arguments are "%d" and then the path.
    launched("[\"%d\", " + pathJson.substr(1));

    // No line: the chooser offers the desktop's applications and the choice is kept in the stored form.
    const fs::path apps = sandbox_.ApplicationsFolder();
    fs::create_directories(apps);
    cvtest::WriteFile(apps / "cvstub.desktop",
                      "[Desktop Entry]\nType=Application\nName=Stub Editor\nExec=" + stub.string() + " %U\n");
    // An empty line is what makes the command ask the chooser.
    doc_.m_strPhotoAppCmdLine.clear();
    doc_.choice = u"Stub Editor";
    frame_.SendMessage(WM_COMMAND, 33118, 0);
    launched(pathJson);
    EXPECT_EQ(doc_.m_strDefaultPhotoApp, u"Stub Editor");
    // The desktop entry's "%U" is not kept. The stored line has the quoted program and '%s', the
    // same form as the line set by hand above, so the next launch needs no chooser.
    EXPECT_EQ(doc_.m_strPhotoAppCmdLine, U("'" + stub.string() + "' '%s'"));
    doc_.m_pPictureView = before;

    // Nothing configured and nothing chosen: the launch-failed notice, no process.
    doc_.m_strVideoAppCmdLine.clear();
    // Matches no offered name, so ChooseApplication returns -1.
    doc_.choice = u"none of them";
    boxes_.clear();
    EXPECT_EQ(doc_.LaunchExternalApp(4, U(focus).c_str()), 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(cvplat::Utf16ToUtf8(boxes_[0]).find("Failed to launch the external application"), std::string::npos);
}

TEST_F(OpenFiles, ClipboardTextComesBackInBothForms) {
    ASSERT_TRUE(cvgui::ClipboardPort::SetText(u"Gr\u00fc\u00dfe"));
    char16_t *wide = nullptr;
    char *narrow = nullptr;
    CCorvaneDoc::GetClipboardTexts(&wide, &narrow);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe");
    EXPECT_STREQ(narrow, "Gr\xc3\xbc\xc3\x9f"
                         "e");
    // Both texts belong to the caller and are released with CvMarkupFree, each on its own.
    CvMarkupFree(wide);
    CvMarkupFree(narrow);
}

} // namespace
