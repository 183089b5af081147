#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

// Photos picker items that cannot be resolved to library assets are imported from files: each
// item's data goes to its own owner-only file in the user's private temporary folder, whoever
// exported them ingests the files and then removes them.
namespace quorvel::PhotosPickerItemExport {

// One item the Photos picker returned: its library identifier when it has one, its data, and
// the content types it offers (MIME names, preferred first). The load is given the export's
// cancellation: a load that ends with it leaves nothing waiting on the library once the export
// is cancelled.
struct Item {
    std::optional<QString> itemIdentifier;
    std::function<QCoro::Task<QByteArray>(CancellationToken)> loadData;
    QStringList supportedContentTypes;
};

// What an export tells its caller as it goes; every member may be left empty. Identifiers read
// "unknown" for items without one.
struct Report {
    // The position of the item just handled over the number of items.
    std::function<void(double)> progress;
    // Whether an item that failed counts for progress as well as one written.
    bool progressAfterFailures = true;
    std::function<void(const QString &identifier)> emptyItem;
    std::function<void(const QString &identifier, const QString &reason)> failedItem;
    std::function<void(const QString &fileName)> wroteItem;
};

// "imported_<ms since 1970>_<UUID>.<extension>" in the private temporary root (0700), the
// extension the content type's preferred one, else "dat".
QString temporaryExportURL(const QString &contentType);

// Writes each item with data to a new owner-only file, in item order, and gives their paths.
// Items without data are skipped without progress; an item that fails to load or write is
// reported and skipped. Cancellation, also while an item's data loads, ends the export with
// CancelledError, and the files written so far are removed with it.
QCoro::Task<QStringList> exportItems(QList<Item> items, Report report, CancellationToken cancellation);

// Removes each file; a failure is reported and the next one tried.
void removeFiles(const QStringList &files, const std::function<void(const QString &fileName, const QString &reason)> &failed);

} // namespace quorvel::PhotosPickerItemExport
