#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QMimeData;

// Turns dropped or chosen files and folders into a flat list of supported media files: a folder
// gives the supported regular files inside it (hidden ones and package contents left out), an
// unsupported file gives nothing, and each failure is logged and skipped.
namespace quorvel::DroppedFileCollection {

struct FolderOptions {
    bool skipsHiddenFiles = true;
    bool skipsPackageContents = false;
    bool skipsSubfolderContents = false;
};

// The media extensions taken: video, audio, image and animated stickers.
bool isSupportedExtension(const QString &extension);

QList<QUrl> collectSupportedFileURLs(const QUrl &url, FolderOptions options = {}, bool includeNonRegularFiles = false,
                                     bool supportedOnly = true, bool skipPackageContents = true);

// The file URLs a drop carries, in drop order, each collected as above; anything else in the
// drop is skipped. Warnings go under `logTag`.
QList<QUrl> collectSupportedFileURLsFromDrop(const QMimeData &drop, const QString &logTag);
QList<QUrl> collectSupportedFileURLsFromDrop(const QList<QUrl> &dropped, const QString &logTag);

// The same walks on the blocking executor: a dropped or chosen folder may hold a tree of any
// depth, which must never stall the event loop. The wait ends with CancelledError once `token`
// is cancelled.
QCoro::Task<QList<QUrl>> collectDroppedInBackground(QList<QUrl> dropped, QString logTag, CancellationToken token);
QCoro::Task<QList<QUrl>> collectChosenInBackground(QUrl url, CancellationToken token);

// The open dialog's name filters of the add-asset buttons: movies, images, audio.
QStringList allowedContentTypeFilters();
// A multiple-selection dialog's result: every chosen URL as it is, when accepted.
void handleSelectedURLs(bool accepted, const QList<QUrl> &urls, const std::function<void(QList<QUrl>)> &handler);
// A single-selection dialog's result: the supported files of the chosen file or folder, when accepted.
void handleSelectedURL(bool accepted, const QUrl &url, const std::function<void(QList<QUrl>)> &handler);

} // namespace quorvel::DroppedFileCollection
