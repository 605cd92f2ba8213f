/*
 * Writes text and file lists through the static ClipboardPort calls and reads them back through
 * the same class. The tests that touch the clipboard share one, so they set the content they need
 * first. Drag data is checked on a QMimeData object alone, and the last test expects calls from a
 * second thread to fail and leave the content as it was.
 */
#include "cvplatformgui/clipboard.h"

#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

using cvgui::ClipboardPort;
using cvgui::FileList;

TEST(ClipboardPort, UnicodeTextRoundTrips) {
    const std::u16string texts[] = {u"plain", u"Zoë – 東京 🌄 tab\there", u"line\r\nbreak"};
    for (const auto &text : texts) {
        ASSERT_TRUE(ClipboardPort::SetText(text));
        std::u16string back;
        ASSERT_TRUE(ClipboardPort::GetText(back));
        EXPECT_EQ(back, text);
        EXPECT_TRUE(ClipboardPort::IsFormatAvailable(CF_UNICODETEXT));
        EXPECT_TRUE(ClipboardPort::IsFormatAvailable(CF_TEXT));
        EXPECT_FALSE(ClipboardPort::IsFormatAvailable(CF_HDROP));
    }
    ASSERT_TRUE(ClipboardPort::Empty());
    std::u16string none;
    EXPECT_FALSE(ClipboardPort::GetText(none));
}

TEST(ClipboardPort, FileListsKeepEveryNameAndTheirOrder) {
    // "*" separated the names of the original file-list block; here it is part of a name.
    const FileList files = {"/photos/a*b.jpg", "/photos/with space/100% #1.png", "/photos/Zoë/東京.tif",
                            "/photos/z.jpg"};
    ASSERT_TRUE(ClipboardPort::SetFiles(files));
    FileList back;
    ASSERT_TRUE(ClipboardPort::GetFiles(back));
    EXPECT_EQ(back, files);
    EXPECT_TRUE(ClipboardPort::IsFormatAvailable(CF_HDROP));

    EXPECT_FALSE(ClipboardPort::SetFiles({}));
    ASSERT_TRUE(ClipboardPort::SetText(u"/not/a/file/list"));
    // The list still holds the four names read above, so the empty check shows that a failed read
    // clears it.
    EXPECT_FALSE(ClipboardPort::GetFiles(back));
    EXPECT_TRUE(back.empty());
}

TEST(ClipboardPort, DroppedDataYieldsLocalFilesOnly) {
    std::unique_ptr<QMimeData> data(ClipboardPort::MakeFileData({"/x/1.jpg", "/x/2.jpg"}));
    ASSERT_TRUE(data->hasFormat("text/uri-list"));
    // urls() returns a copy, so the longer list has to be set back. The web address is then
    // skipped and the order of the others kept.
    data->setUrls(data->urls() << QUrl("https://example.invalid/3.jpg") << QUrl::fromLocalFile("/x/4.jpg"));
    EXPECT_EQ(ClipboardPort::FilesFromData(data.get()), (FileList{"/x/1.jpg", "/x/2.jpg", "/x/4.jpg"}));
    EXPECT_TRUE(ClipboardPort::FilesFromData(nullptr).empty());

    QWidget source;
    EXPECT_EQ(ClipboardPort::DragFiles(&source, {}, DROPEFFECT_COPY), DROPEFFECT_NONE);
    EXPECT_EQ(ClipboardPort::DragFiles(&source, {"/x/1.jpg"}, DROPEFFECT_NONE), DROPEFFECT_NONE);
    EXPECT_EQ(ClipboardPort::DragFiles(nullptr, {"/x/1.jpg"}, DROPEFFECT_COPY), DROPEFFECT_NONE);
}

TEST(ClipboardPort, OtherThreadsAreRefusedAndChangeNothing) {
    ASSERT_TRUE(ClipboardPort::SetText(u"kept"));
    // These start as true so that a call that never ran would fail the checks below.
    bool setText = true, setFiles = true, getText = true, empty = true;
    std::thread worker([&] {
        std::u16string text;
        setText = ClipboardPort::SetText(u"from worker");
        setFiles = ClipboardPort::SetFiles({"/x.jpg"});
        getText = ClipboardPort::GetText(text);
        empty = ClipboardPort::Empty();
    });
    // This thread runs no events while it waits here, so the worker's calls must fail on their
    // own; one that waited for the GUI thread would hang both.
    worker.join();
    EXPECT_FALSE(setText);
    EXPECT_FALSE(setFiles);
    EXPECT_FALSE(getText);
    EXPECT_FALSE(empty);
    std::u16string text;
    ASSERT_TRUE(ClipboardPort::GetText(text));
    EXPECT_EQ(text, u"kept");
}

} // namespace
