// The clipboard and file dragging: Unicode text and file lists over Qt's MIME data.
#include "cvplatformgui/clipboard.h"

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QList>
#include <QMimeData>
#include <QThread>
#include <QUrl>

namespace cvgui {

namespace {

// Null without a GUI application and on threads other than the GUI thread, where Qt's clipboard
// may not be used. The calls below turn that into a plain failure.
QClipboard *GuiClipboard() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return QGuiApplication::clipboard();
}

// Builds from pointer and length, so the view needs no terminator and embedded nulls survive.
QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar *>(text.data()), static_cast<qsizetype>(text.size()));
}

QUrl UrlOf(const std::filesystem::path &file) {
    // QUrl percent-encodes what a URL cannot carry ("#", "%", "*", blanks), so every name survives.
    return QUrl::fromLocalFile(QFile::decodeName(file.c_str()));
}

} // namespace

bool ClipboardPort::SetText(std::u16string_view text) {
    QClipboard *clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    clipboard->setText(ToQString(text));
    return true;
}

// On failure the caller's text is left untouched.
bool ClipboardPort::GetText(std::u16string &text) {
    QClipboard *clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData();
    if (!data || !data->hasText())
        return false;
    const QString value = data->text();
    text.assign(reinterpret_cast<const char16_t *>(value.utf16()), static_cast<std::size_t>(value.size()));
    return true;
}

bool ClipboardPort::SetFiles(const FileList &files) {
    QClipboard *clipboard = GuiClipboard();
    // An empty list fails here, before the current clipboard content is replaced.
    if (!clipboard || files.empty())
        return false;
    QMimeData *data = MakeFileData(files);
    // The desktop's file managers paste copied files from their own list: "copy", then a URL a line.
    QByteArray copied("copy");
    for (const QUrl &url : data->urls())
        copied += '\n' + url.toEncoded();
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    // The clipboard takes ownership of data, which must not be used or deleted after this.
    clipboard->setMimeData(data);
    return true;
}

bool ClipboardPort::GetFiles(FileList &files) {
    QClipboard *clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    // The caller's list is replaced even when no file is found, in which case it ends up empty.
    files = FilesFromData(clipboard->mimeData());
    return !files.empty();
}

bool ClipboardPort::IsFormatAvailable(UINT format) {
    QClipboard *clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData();
    if (!data)
        return false;
    switch (format) {
    case CF_TEXT:
    case CF_UNICODETEXT:
        return data->hasText();
    case CF_HDROP:
        // Looks for real local files, not just URLs, so the answer agrees with GetFiles: a copied
        // web link alone gives false.
        return !FilesFromData(data).empty();
    default:
        return false;
    }
}

bool ClipboardPort::Empty() {
    QClipboard *clipboard = GuiClipboard();
    if (!clipboard)
        return false;
    clipboard->clear();
    return true;
}

// The caller owns the result until it hands it to the clipboard or to a drag.
QMimeData *ClipboardPort::MakeFileData(const FileList &files) {
    auto *data = new QMimeData;
    QList<QUrl> urls;
    urls.reserve(static_cast<qsizetype>(files.size()));
    for (const auto &file : files)
        urls.push_back(UrlOf(file));
    data->setUrls(urls);
    return data;
}

FileList ClipboardPort::FilesFromData(const QMimeData *data) {
    FileList files;
    if (!data || !data->hasUrls())
        return files;
    // URLs that are not local files are skipped and the rest keep their order. encodeName undoes
    // the decodeName of UrlOf, so names make the round trip.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            files.emplace_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return files;
}

DWORD ClipboardPort::DragFiles(QWidget *source, const FileList &files, DWORD allowed) {
    // GuiClipboard serves here as the test for the GUI thread.
    if (!source || files.empty() || !GuiClipboard())
        return DROPEFFECT_NONE;
    Qt::DropActions actions;
    if (allowed & DROPEFFECT_COPY)
        actions |= Qt::CopyAction;
    if (allowed & DROPEFFECT_MOVE)
        actions |= Qt::MoveAction;
    // Neither copy nor move was allowed, for example a link only, so no drag starts.
    if (!actions)
        return DROPEFFECT_NONE;
    auto *drag = new QDrag(source);
    drag->setMimeData(MakeFileData(files));
    // Blocks until the drop or its cancellation. Copy is the default action whenever it is
    // allowed; move is the default only when it stands alone. The result is the action that was
    // carried out.
    switch (drag->exec(actions, (allowed & DROPEFFECT_COPY) ? Qt::CopyAction : Qt::MoveAction)) {
    case Qt::CopyAction:
        return DROPEFFECT_COPY;
    case Qt::MoveAction:
        return DROPEFFECT_MOVE;
    default:
        return DROPEFFECT_NONE;
    }
}

} // namespace cvgui
