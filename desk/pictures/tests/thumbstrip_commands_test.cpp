// The strip's command table in the running program: removing the unlocked items, the random order and the
// search for the photos of the selected items' days.
#include "controls/confirm_changes_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/search_context.h"
#include "cvstore/string_properties.h"
#include "dialog_answer.h"
#include "library/rename_file_dlg.h"
#include "res/thumbstrip_commands.h"
#include "shell/corvane_app.h"
#include "strip_pane_fixture.h"
#include "vocabweb/gallery_dlg.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using striptest::StripPane;
using striptest::U;

// The directory comes from the build as a macro. The rename test creates it before it saves its
// picture there.
const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// Sends the strip's Rename command and answers its dialog as the user does: the name typed over the
// proposed one, then Ok. With a picture path the dialog is grabbed before Ok.
int RenameTo(CThumbsListCtrl &strip, const std::string &name, const fs::path &picture = {}, QString *title = nullptr) {
    // The answerer has to exist before the command is sent: the dialog is modal, so SendMessage
    // returns only after this callback has closed it.
    desktest::ModalAct<CRenameFileDlg> type([&](CRenameFileDlg &dlg) {
        if (title)
            *title = dlg.GetWidget()->windowTitle();
        auto *edit = dlg.GetWidget()->findChild<QLineEdit *>();
        // Ctrl+A selects the proposed name, so the first typed key replaces it. Without it the new
        // name would be added to the old one.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::fromStdString(name));
        if (!picture.empty())
            dlg.GetWidget()->grab().save(QString::fromStdString(picture.string()));
        // The button is found by its label, and the label includes the ampersand that marks the
        // shortcut key.
        for (QPushButton *button : dlg.GetWidget()->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("&Ok"))
                QTest::mouseClick(button, Qt::LeftButton);
    });
    strip.SendMessage(WM_COMMAND, cvcmd::ID_RENAME_FILES);
    // Gives the number of dialogs answered. Callers require exactly 1, which shows that one
    // command asks once however many files are selected.
    return type.seen;
}

// True when the catalogue lookup for the full path gives a non-zero result. The tests use it to
// check that a rename reached the catalogue as well as the disk.
bool Catalogued(const fs::path &file) {
    return CvDbE_SpecifyImageFilenameU(U(file).c_str(), u'/', 1) != 0;
}

// Copies the paths from the first item to the last, so a list taken before a command can still be
// compared after the items have moved or gone.
std::vector<std::u16string> InOrder(const CThumbsListCtrl &strip) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < strip.GetFileCount(); ++i)
        paths.push_back(strip.GetThumbItem(i)->m_path);
    return paths;
}

// Five items are loaded and two of them locked, then the command is sent twice: once with three
// unlocked items to remove and once with none. The focus file is one of those removed, so the
// strip has to choose a new one.
TEST_F(StripPane, RemovingTheUnlockedItemsKeepsTheLockedInOrderAndRefocusesTheFirst) {
    const auto folder = Folder("lock", 5);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(5));
    const std::vector<std::u16string> before = InOrder(*strip_);
    // Items 1 and 3 locked; item 0 the focus file.
    for (int i : {1, 3})
        strip_->SetItemSelection(i, 0, LVIS_SELECTED, 0);
    strip_->m_menuItemWasSelected = 1;
    strip_->SendMessage(WM_COMMAND, 32846);
    // The selection that served for locking is dropped first, so that the click leaves item 0, an
    // unlocked one, as the focus file.
    strip_->ClearSelection(FALSE);
    Click(0);
    // The picture view takes the new focus file some time after the click, so the test waits for
    // it. Otherwise the later wait for before[1] would not show a change away from before[0].
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == before[0]; }));

    strip_->SendMessage(WM_COMMAND, cvcmd::ID_REMOVE_UNLOCKED);
    // The two that stay are named by their old places: before[1] becomes item 0 and before[3]
    // becomes item 1.
    EXPECT_EQ(InOrder(*strip_), (std::vector<std::u16string>{before[1], before[3]}));
    EXPECT_EQ(strip_->m_focusIndex.load(), 0) << "the focus file went: the first item takes the focus";
    EXPECT_TRUE(strip_->IsItemSelected(0));
    EXPECT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->GetFocusFile() == before[1]; }));

    // With nothing unlocked left, nothing changes.
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_REMOVE_UNLOCKED);
    EXPECT_EQ(strip_->GetFileCount(), 2);
}

// Shuffles twice, with the focus at item 0 and then at item 4. The second pass starts from the
// order the first one left, which is why the focus path and the old order are read again inside
// the loop.
TEST_F(StripPane, ARandomOrderKeepsTheFocusItemSelectedAndInView) {
    const auto folder = Folder("shuffle", 7);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(7));
    const std::vector<std::u16string> before = InOrder(*strip_);
    std::vector<std::u16string> sorted = before;
    std::sort(sorted.begin(), sorted.end());
    for (int focus : {0, 4}) {
        SCOPED_TRACE(focus);
        const std::u16string focusPath = InOrder(*strip_)[static_cast<std::size_t>(focus)];
        strip_->ClearSelection(FALSE);
        strip_->SetItemSelection(focus, 0, LVIS_SELECTED | LVIS_FOCUSED, 0);
        strip_->m_focusIndex = focus;
        // A fixed seed makes both shuffles the same in every run. With a free seed the new order
        // could now and then equal the old one, and the check that they differ would fail by
        // chance.
        CThumbnailView::ShuffleGenerator().seed(7);
        const std::vector<std::u16string> was = InOrder(*strip_);
        strip_->SendMessage(WM_COMMAND, cvcmd::ID_RANDOMIZE);
        const std::vector<std::u16string> now = InOrder(*strip_);
        EXPECT_NE(now, was);
        // Sorting removes the order from the comparison, so a lost, doubled or foreign path would
        // show while the shuffle itself does not.
        std::vector<std::u16string> same = now;
        std::sort(same.begin(), same.end());
        EXPECT_EQ(same, sorted) << "the same files";
        // The focus index follows the file and not the place: the item now at that index must have
        // the path that had the focus before. A negative index would break the lookup below, hence
        // the assertion.
        const int at = strip_->m_focusIndex.load();
        ASSERT_GE(at, 0);
        EXPECT_EQ(now[static_cast<std::size_t>(at)], focusPath);
        EXPECT_TRUE(strip_->IsItemSelected(at));
        EXPECT_EQ(strip_->GetSelectedCount(), 1);
        // Each item stores its own position. After a shuffle that number has to be written again,
        // or an item would report the place it had before.
        for (int i = 0; i < strip_->GetFileCount(); ++i)
            EXPECT_EQ(strip_->GetThumbItem(i)->m_index, i) << "items know their new places";
    }
}

// The selected items were taken on 3 May at 14:10 and 5 May at 08:30. The search must run from 3
// May 00:00:00 to 5 May 23:59:59, so the hours of the photos play no part, and the photo of 7 May
// falls outside.
TEST_F(StripPane, SameDaySearchesFromTheFirstDaysMidnightToTheLastDaysEnd) {
    const auto folder = Folder("days", 3);
    const char *const dates[] = {"2024:05:03 14:10:00", "2024:05:05 08:30:00", "2024:05:07 12:00:00"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = (folder / ("days0" + std::to_string(i) + ".jpg")).string();
        // The dates go into the files before the folder is loaded, so that loading finds them. The
        // overwrite option keeps exiftool from leaving a backup copy of each picture in the
        // folder.
        ASSERT_EQ(
            cvtest::Run({"exiftool", "-q", "-overwrite_original", std::string("-DateTimeOriginal=") + dates[i], file})
                .exitCode,
            0);
    }
    doc_.m_nLocalTimeZone = 24;
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    // The names refer to days of May and not to places in the strip: the photo of the third and
    // the photo of the fifth.
    const int third = IndexOf(folder / "days00.jpg"), fifth = IndexOf(folder / "days01.jpg");
    strip_->ClearSelection(FALSE);
    strip_->SetItemSelection(third, 0, LVIS_SELECTED, 0);
    strip_->SetItemSelection(fifth, 0, LVIS_SELECTED, 0);
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_SHOW_SAME_DAY);

    // The expected limits are worked out with the same time zone index that the document was given
    // above. A different index here could shift them against the search's own limits.
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(24, hours, minutes);
    ASSERT_NE(doc_.m_pSearchContext, nullptr);
    EXPECT_EQ(doc_.m_pSearchContext->date_min,
              CvMarkup_ParseDate("2024-05-03T00:00:00+00:00", CV_DATE_ISO_ZONE, hours, minutes));
    EXPECT_EQ(doc_.m_pSearchContext->date_max,
              CvMarkup_ParseDate("2024-05-05T23:59:59+00:00", CV_DATE_ISO_ZONE, hours, minutes));
    // Both conditions are needed: the count may already be 2 while the strip is still loading. The
    // result replaces the three items of the folder, so the count has to fall from 3 to 2.
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_->GetFileCount() == 2 && strip_->m_loading == 0; }))
        << strip_->GetFileCount();
    EXPECT_EQ(IndexOf(folder / "days02.jpg"), -1) << "7 May is not one of the days";
}

// One name is typed for three files. The first to be renamed gets it as typed and the others get a
// number before the extension: trip.jpg, trip_1.jpg, trip_2.jpg.
TEST_F(StripPane, RenamingThreeSelectedFilesGivesThemTheNameMadeUnique) {
    const auto folder = Folder("ren", 3);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    Click(0);
    Click(2, Qt::ShiftModifier);
    ASSERT_EQ(strip_->GetSelectedCount(), 3);
    // Saving a pixmap does not create missing directories, and RenameTo does not look at the
    // result of the save.
    fs::create_directories(kArtefacts);
    QString title;
    ASSERT_EQ(RenameTo(*strip_, "trip.jpg", kArtefacts / "rename_three_files.png", &title), 1);
    EXPECT_EQ(title, QStringLiteral("Batch File Renaming"));

    // The whole listing is compared, so this also shows that no old name is left and no extra file
    // was made.
    EXPECT_EQ(cvtest::Run({"ls", folder.string()}).out, "trip.jpg\ntrip_1.jpg\ntrip_2.jpg\n");
    for (const char *name : {"trip.jpg", "trip_1.jpg", "trip_2.jpg"})
        EXPECT_TRUE(Catalogued(folder / name)) << name;
    for (const char *name : {"ren00.jpg", "ren01.jpg", "ren02.jpg"})
        EXPECT_FALSE(Catalogued(folder / name)) << name;
    std::vector<std::u16string> names;
    for (int i = 0; i < strip_->GetFileCount(); ++i)
        names.push_back(strip_->GetThumbItem(i)->m_name);
    // Sorted because the test does not fix which of the three items gets which name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"trip.jpg", u"trip_1.jpg", u"trip_2.jpg"}));
    EXPECT_TRUE(messages_.empty());
}

// Three names are refused with one message each and leave the file alone. The fourth, a name
// already in use, is accepted but changed to trip_1.jpg, so the file that owns the name keeps its
// content.
TEST_F(StripPane, ARenameNeedsAnExtensionStaysInTheFolderAndReplacesNoFile) {
    const auto folder = Folder("keep", 2);
    // Another file already has the name; a name with a separator would reach a folder that exists.
    ASSERT_TRUE(cvtest::WriteFile(folder / "trip.jpg", "not a picture"));
    fs::create_directories(folder / "a");
    pane_->LoadFolder(U(folder), 0, 0, -1);
    // The count of 3 is made up of the two pictures and trip.jpg, which the strip lists although
    // it holds plain text. The subfolder is not counted.
    ASSERT_TRUE(Loaded(3));
    const int first = IndexOf(folder / "keep00.jpg");
    struct Case {
        const char *name;
        const char *shown; // the start of the error shown, or null for none
    };
    const Case cases[] = {
        {"trip", "An error occured while trying to rename the file keep00.jpg to trip."},
        {"a/b.jpg", "An error occured while trying to rename the file keep00.jpg to a/b.jpg."},
        {"..", "An error occured while trying to rename the file keep00.jpg to ..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the single message expected below belongs to this name
        // and not to the one before.
        messages_.clear();
        strip_->ClearSelection(FALSE);
        strip_->SetItemSelection(first, 0, LVIS_SELECTED, 0);
        ASSERT_EQ(RenameTo(*strip_, c.name), 1);
        ASSERT_EQ(messages_.size(), 1u);
        // The message has to match in full, including its closing full stop. For the name with two
        // dots that stop makes three in a row.
        EXPECT_EQ(messages_[0], cvplat::Utf8ToUtf16(c.shown));
        EXPECT_TRUE(fs::exists(folder / "keep00.jpg"));
        EXPECT_EQ(strip_->GetThumbItem(first)->m_name, u"keep00.jpg");
    }
    // Checked once after all the cases: the folder holds what it held at the start, and the empty
    // subfolder shows that the name with a separator moved nothing into it.
    EXPECT_EQ(cvtest::Run({"ls", folder.string()}).out, "a\nkeep00.jpg\nkeep01.jpg\ntrip.jpg\n");
    EXPECT_TRUE(fs::is_empty(folder / "a"));

    messages_.clear();
    strip_->ClearSelection(FALSE);
    strip_->SetItemSelection(first, 0, LVIS_SELECTED, 0);
    ASSERT_EQ(RenameTo(*strip_, "trip.jpg"), 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(cvtest::ReadFile(folder / "trip.jpg"), "not a picture") << "the other file stays";
    EXPECT_TRUE(fs::exists(folder / "trip_1.jpg"));
    EXPECT_EQ(strip_->GetThumbItem(first)->m_name, u"trip_1.jpg");
}

// First a real rename on disk, then two made-up notices. An item takes a new path only when that
// path lies in the strip's own folder.
TEST_F(StripPane, ARenameOnTheDiskFollowsInsideTheStripsFolderOnly) {
    const auto folder = Folder("mv", 2);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    const int moved = IndexOf(folder / "mv00.jpg"), kept = IndexOf(folder / "mv01.jpg");
    // The file is renamed by another process, so the strip can learn of it only from the disk. The
    // index stays valid because the item is changed in place.
    ASSERT_EQ(cvtest::Run({"mv", (folder / "mv00.jpg").string(), (folder / "moved.jpg").string()}).exitCode, 0);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return strip_->GetThumbItem(moved)->m_name == u"moved.jpg"; }));
    EXPECT_EQ(strip_->GetThumbItem(moved)->m_path, U(folder / "moved.jpg"));
    EXPECT_TRUE(Catalogued(folder / "moved.jpg"));
    EXPECT_FALSE(Catalogued(folder / "mv00.jpg"));

    // A new path in a folder whose name only begins with the strip's folder's; then one inside, which ends
    // the wait.
    const fs::path sibling = folder.string() + "c";
    // The sibling path is made by adding a letter to the folder's string, not by joining paths, so
    // it lies beside the folder and still starts with the same characters. A plain comparison of
    // beginnings would take it for a file inside. The wait also relies on the notices being
    // handled in the order they are posted.
    cvplat::PostPayload(
        strip_->GetSafeHwnd(), WM_THUMB_FILE_RENAMED,
        std::make_unique<ThumbFileChange>(ThumbFileChange{U(folder / "mv01.jpg"), U(sibling / "x.jpg")}));
    cvplat::PostPayload(
        strip_->GetSafeHwnd(), WM_THUMB_FILE_RENAMED,
        std::make_unique<ThumbFileChange>(ThumbFileChange{U(folder / "moved.jpg"), U(folder / "last.jpg")}));
    ASSERT_TRUE(cvtest::SpinUntil([&] { return strip_->GetThumbItem(moved)->m_name == u"last.jpg"; }));
    EXPECT_EQ(strip_->GetThumbItem(kept)->m_path, U(folder / "mv01.jpg"));
}

TEST_F(StripPane, TheExternalEditorsChangeIsAnnouncedOncePerFileAndRefreshReloads) {
    const auto folder = Folder("ed", 2);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    // This is a static member and outlives a single test. Starting at -1 makes sure that item 0
    // does not count as already announced.
    CThumbsListCtrl::s_announcedExternalEdit = -1;
    doc_.m_nExternalEditItem = 0;
    doc_.m_strExternalEditPath = strip_->GetThumbItem(0)->m_path;
    std::u16string question;
    // The button is captured by value because the callback runs after this lambda has returned,
    // when its parameter no longer exists. The question text lives in the test body and can be
    // captured by reference.
    const auto answer = [&](int button) {
        return desktest::ModalAct<CConfirmChangesDlg>([&question, button](CConfirmChangesDlg &dlg) {
            question = dlg.m_strQuestion;
            dlg.EndDialog(button);
        });
    };
    {
        // The block ends the life of this answerer before the message is sent again, so the second
        // message runs with no answerer in place.
        auto ignore = answer(IDCANCEL);
        strip_->SendMessage(WM_THUMB_CURRENT_CHANGED);
        EXPECT_EQ(ignore.seen, 1);
        EXPECT_EQ(question, u"An external editor has modifed the file " + strip_->GetThumbItem(0)->m_name +
                                u"\r\n\r\nWhen you are done editing the file, click the 'Refresh' button to reload.");
    }
    // The same file again: no question (a dialog would hold the message until answered).
    strip_->SendMessage(WM_THUMB_CURRENT_CHANGED);
    EXPECT_EQ(CThumbsListCtrl::s_announcedExternalEdit, 0);

    // Another file, and Refresh: the strip is read again from its folder.
    strip_->RemoveItem(1);
    // The item leaves the strip but its file stays in the folder. The strip can therefore get back
    // to two items only by reading the folder again, which is what Refresh is checked for below.
    ASSERT_EQ(strip_->GetFileCount(), 1);
    // The last announced index is 0, so index 1 counts as a new file and the question appears
    // again.
    doc_.m_nExternalEditItem = 1;
    {
        auto refresh = answer(IDOK);
        strip_->SendMessage(WM_THUMB_CURRENT_CHANGED);
        EXPECT_EQ(refresh.seen, 1);
    }
    EXPECT_TRUE(Loaded(2));
    doc_.m_nExternalEditItem = -1;
}

// The file handed to the editor is followed on disk: an editor's save of it brings the question, a save
// of another file of the folder does not.
TEST_F(StripPane, AnEditorsSaveOfTheHandedFileIsNoticedOnDisk) {
    const auto folder = Folder("watched", 2);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    CThumbsListCtrl::s_announcedExternalEdit = -1;
    const int edited = IndexOf(folder / "watched00.jpg");
    doc_.FollowExternalEdit(edited, strip_->GetThumbItem(edited)->m_path);
    // Set up before the files are touched, since the question may appear at any moment while the
    // test waits.
    desktest::ModalAct<CConfirmChangesDlg> ignore([](CConfirmChangesDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    // The stream is a temporary, so it is flushed and closed by the end of the statement, and the
    // change is on disk when the call returns.
    const auto append = [](const fs::path &file) { std::ofstream(file, std::ios::binary | std::ios::app) << "edited"; };
    append(folder / "watched01.jpg");
    append(folder / "watched00.jpg");
    ASSERT_TRUE(cvtest::SpinUntil([&] { return ignore.seen == 1; }));
    EXPECT_EQ(CThumbsListCtrl::s_announcedExternalEdit, edited);
    // Ends the following of the file, so that nothing is left being watched when the test is over.
    doc_.FollowExternalEdit(-1, {});
}

TEST_F(StripPane, CopyFilesOffersTheSelectedFilesToFileManagers) {
    const auto folder = Folder("copy", 3);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    strip_->ClearSelection(FALSE);
    const int first = IndexOf(folder / "copy00.jpg"), third = IndexOf(folder / "copy02.jpg");
    // The strip's order is not assumed. Taking the smaller index first gives both the selection
    // and the expected lists the same order.
    strip_->SetItemSelection(std::min(first, third), 0, LVIS_SELECTED, 0);
    strip_->SetItemSelection(std::max(first, third), 0, LVIS_SELECTED, 0);
    strip_->m_menuItemWasSelected = 1;
    strip_->SendMessage(WM_COMMAND, 188);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Gives the percent-encoded form of the item's file URL, as bytes, because the file manager
    // format below holds encoded text.
    const auto url = [&](int index) {
        return QUrl::fromLocalFile(QString::fromStdU16String(strip_->GetThumbItem(index)->m_path)).toEncoded();
    };
    const int a = std::min(first, third), b = std::max(first, third);
    EXPECT_EQ(data->urls(), (QList<QUrl>{QUrl(QString::fromUtf8(url(a))), QUrl(QString::fromUtf8(url(b)))}));
    // In this format the first line names the operation and each further line holds one URL, with
    // no line break after the last.
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + url(a) + "\n" + url(b));
}

// A vocabulary of the user's (or another's) with one keyword.
std::string VocabularyText(const std::string &uri) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
           "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n"
           "<cv:namespace cv:prefix='voc' cv:uri='" +
           uri +
           "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'><cv:element cv:element_name='Omega' "
           "cvncs:index='0' cvncs:buttontype='button'/></cv:namespace>\n</xml>\n";
}

// A language pack for the vocabulary, signed offline as the program signs what it saves.
std::string SignedPack(CCorvaneDoc &doc, const std::string &uri, const std::string &language) {
    // The text is built in the program's own XML buffer because that is what SignFile takes. It
    // goes in through a "%s" format so that a percent sign in it would not be read as a format of
    // its own.
    CV_XML_STRUCT_T xml{};
    xml.tag = "test";
    CvMarkup_xml_sprintf(
        &xml, "%s",
        ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" CV_VOCABULARY_BASE
         "/c/v/in/cvinc/cv_01_001.cvtv'>\n<cv:lang_namespace cv:prefix='voc' cv:uri='" +
         uri + "'><cv:lang_element cv:element_name='Omega'><cv:friendly_name><cv:friendly_name_text cv:lang='" +
         language +
         "'>Omega</cv:friendly_name_text></cv:friendly_name></cv:lang_element>"
         "</cv:lang_namespace>\n</xml>\n")
            .c_str());
    char checksum[42] = {};
    const int signedResult = doc.SignFile(&xml, checksum, sizeof checksum, 0, nullptr, 0, 1, 0, "user7", nullptr);
    // The text is copied out after signing and before the buffer is freed. It is taken by its used
    // length and not up to a terminator.
    std::string text(xml.text, xml.used);
    CvMarkup_xml_free(xml.text);
    // A plain expectation, since the asserting kind returns without a value and cannot be used in
    // a function that returns a string. The buffer is already freed here, whatever the result.
    EXPECT_EQ(signedResult, 0);
    return text;
}

std::string TranslatorOf(std::uint32_t root, const char *language) {
    // The result is copied into a string before the local buffer goes out of scope. A lookup that
    // finds no translator gives an empty string.
    char translator[65] = {};
    return CvDbu_GetTranslatorIdA(CvDbu_GetTS(root), language, 1, translator, sizeof translator) ? translator : "";
}

TEST_F(StripPane, OnlyAnIntactPackForTheUsersOwnVocabularySetsTheReferenceTranslator) {
    // Sets up user7 as the user whose vocabularies count as their own. The first address below is
    // in that user's space and the second is in another's.
    CvMarkup_MakeUriBase("user7", &doc_.m_AdditionalUserNames, 1);
    const std::string mine = CV_VOCABULARY_BASE "/u/s/er/user7/mine_01_001.cvtv",
                      theirs = CV_VOCABULARY_BASE "/o/t/he/other/theirs_01_001.cvtv";
    std::uint32_t roots[2] = {};
    for (int i = 0; i < 2; ++i) {
        const fs::path file = dir_.path() / (i == 0 ? "mine.cvtv" : "theirs.cvtv");
        ASSERT_TRUE(cvtest::WriteFile(file, VocabularyText(i == 0 ? mine : theirs)));
        int root = 0;
        doc_.LoadVocabularyFile(U(file).c_str(), U(file).c_str(), 0, &root);
        ASSERT_NE(root, 0);
        roots[i] = static_cast<std::uint32_t>(root);
        // Both vocabularies start with bob for both languages. A result of bob at the end
        // therefore means that the command left the entry alone, which an empty entry could not
        // show as clearly.
        for (const char *language : {"de", "fr"})
            CvDb_ChangeTranslatorIdA(CvDbu_GetTS(roots[i]), "bob", language, 0);
    }

    // The identifier pictures of three packs: the user's vocabulary in German, another's in German, and the
    // user's in French with its pack changed after it was signed.
    const auto folder = Folder("pack", 3);
    struct Pack {
        const char *picture;
        std::string uri;
        const char *language, *contributor;
        bool changed;
    };
    // Only the first pack meets both conditions. The second is intact but belongs to another's
    // vocabulary, and the third belongs to the user's but was changed, so each refusal has a
    // single cause.
    const Pack packs[] = {{"pack00", mine, "de", "alice", false},
                          {"pack01", theirs, "de", "carol", false},
                          {"pack02", mine, "fr", "mallory", true}};
    for (const Pack &p : packs) {
        std::string text = SignedPack(doc_, p.uri, p.language);
        // The brackets in the search make it match the friendly name's text and not the
        // element_name attribute. Seven characters replace seven, so only one letter of the signed
        // text differs.
        if (p.changed)
            text.replace(text.find(">Omega<"), 7, ">Omegb<");
        // A pack lies beside its picture under the same base name, for example pack00.cvlp next to
        // pack00.jpg. The three packs do not add to the count of loaded items.
        ASSERT_TRUE(cvtest::WriteFile(folder / (std::string(p.picture) + ".cvlp"), text));
    }
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(3));
    const std::uint32_t cvsid = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv");
    ASSERT_NE(cvsid, 0u);
    for (const Pack &p : packs) {
        const int index = IndexOf(folder / (std::string(p.picture) + ".jpg"));
        ASSERT_GE(index, 0);
        const auto image = static_cast<std::uint32_t>(strip_->GetThumbItem(index)->m_imageId);
        // Asking makes the particulars' keywords; then the picture carries them as its metadata would.
        doc_.InstallVocabularyFromCvsi(image, 1, 0);
        const std::uint32_t particulars = CvDbE_LookUpKeyword("particulars", cvsid, 0, 0, 1);
        CV_TAGS_T tags{};
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        // The first entry spells out its type so that the compiler can deduce the list's element
        // type. The others are converted to it.
        for (const auto &[name, value] : {std::pair<const char *, std::string>{"namespace_uri", p.uri},
                                          {"extension", "cvlp"},
                                          {"lang_published", p.language},
                                          {"contributor_id", p.contributor}}) {
            // One byte more than the value is allocated and only the value is copied, so the
            // terminator comes from the zeroed memory. The tags carry the copy as an integer and
            // are released together after the move.
            auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(value.size() + 1), 1, "test"));
            std::memcpy(copy, value.data(), value.size());
            CvMarkup_AugmentTags(&tags, CvDbE_LookUpKeyword(name, particulars, 0, 0, 1), 0,
                                 reinterpret_cast<std::uintptr_t>(copy), 0);
        }
        ASSERT_EQ(CvDbE_MoveImage(image, 0, &tags), 0);
        CvMarkup_ReleaseTags(&tags);
        // The selection is not cleared between rounds, so the items add up to the three that the
        // command works on.
        strip_->SetItemSelection(index, 0, LVIS_SELECTED, 0);
    }
    ASSERT_EQ(strip_->GetSelectedCount(), 3);
    messages_.clear();
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_SET_REFERENCE_TRANSLATION);

    EXPECT_EQ(TranslatorOf(roots[0], "de"), "alice");
    EXPECT_EQ(TranslatorOf(roots[1], "de"), "bob") << "not the user's vocabulary";
    EXPECT_EQ(TranslatorOf(roots[0], "fr"), "bob") << "the pack was changed after signing";
    ASSERT_EQ(messages_.size(), 1u);
    // The one message names both refused packs at its end. Either order is accepted because the
    // test does not fix the strip's order.
    EXPECT_TRUE(messages_[0].ends_with(u" pack01.jpg, pack02.jpg") ||
                messages_[0].ends_with(u" pack02.jpg, pack01.jpg"))
        << cvplat::Utf16ToUtf8(messages_[0]);
}

TEST_F(StripPane, InDetailViewAHeadingDraggedMovesItsColumnAndSortsNothing) {
    const auto folder = Folder("cols", 2);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(2));
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
    ASSERT_TRUE(pane_->IsDetailView());
    QHeaderView *header = strip_->GetTableView()->horizontalHeader();
    ASSERT_TRUE(header->sectionsMovable());
    // Lets pending events run first, so that the heading positions read below belong to the
    // finished layout.
    QCoreApplication::processEvents();
    const std::vector<std::u16string> order = InOrder(*strip_);
    const int sortColumn = strip_->m_sortColumn;
    // The logical index stays with the column while its visual place changes, so the same column
    // can be looked up again after the drag.
    const int dragged = header->logicalIndex(0);

    // The first heading, pressed in its middle and dragged past the middle of the third.
    const int third = header->logicalIndex(2);
    // With three columns 100 wide, the drag runs from 50 to 275, which is past the middle of the
    // third heading at 250. Stopping before the middle would leave the column short of the third
    // place.
    const int y = header->height() / 2,
              from = header->sectionViewportPosition(dragged) + header->sectionSize(dragged) / 2,
              to = header->sectionViewportPosition(third) + header->sectionSize(third) * 3 / 4;
    const auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(x, y), header->viewport()->mapToGlobal(QPointF(x, y)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // The pointer moves in small steps with the button held, as a hand would move it. From 50 to
    // 275 that makes 45 moves, at 55, 60 and so on.
    for (int x = from + 5; x <= to; x += 5)
        send(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);

    // Places are counted from 0, so 2 is the third. The sort column and the item order are checked
    // as well because a press and release on a heading could also be taken for a click.
    EXPECT_EQ(header->visualIndex(dragged), 2);
    EXPECT_EQ(strip_->m_sortColumn, sortColumn);
    EXPECT_EQ(InOrder(*strip_), order);
    pane_->SendMessage(WM_COMMAND, CThumbnailView::ID_TOGGLE_DETAILS);
}

TEST_F(StripPane, ExportingFromTheStripOpensTheMainFramesExportDialog) {
    const auto folder = Folder("export", 1);
    pane_->LoadFolder(U(folder), 0, 0, -1);
    ASSERT_TRUE(Loaded(1));
    // The dialog is cancelled at once, so the test covers only that the strip's command reaches
    // it, and nothing is exported.
    desktest::ModalAct<CCVGalleryDlg> cancel([](CCVGalleryDlg &dlg) { dlg.EndDialog(IDCANCEL); });
    strip_->SendMessage(WM_COMMAND, cvcmd::ID_EXPORT_FILES);
    EXPECT_EQ(cancel.seen, 1);
}

} // namespace
