#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// Photos picker items that cannot be resolved to library assets are imported from files: each
// item's data is written to its own file in the user's private temporary folder, the files are
// ingested, then removed.
namespace quorvel {
class ProjectViewModel;
}

namespace quorvel::PhotosPickerExport {

// One item the Photos picker returned: its library identifier when it has one, its data, and
// the content types it offers (MIME names, preferred first).
struct Item {
    std::optional<QString> itemIdentifier;
    std::function<QCoro::Task<QByteArray>()> loadData;
    QStringList supportedContentTypes;
};

// "imported_<ms since 1970>_<UUID>.<extension>" in the private temporary root (0700), the
// extension the content type's preferred one, else "dat".
QString temporaryExportURL(const QString &contentType);

// Writes each item with data to a new owner-only file, in item order, and gives their paths.
// Items without data are skipped without progress; an item that fails to load or write is
// logged and skipped; after each item written or failed, `progress` hears its position over the
// number of items. Cancellation ends the export with CancelledError, and the files it wrote so
// far are removed with it.
QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<Item> items, std::function<void(double)> progress,
                                                           CancellationToken cancellation);

// Removes each file; a failure is logged and the next one tried.
void removeTemporaryFiles(const QStringList &files);

// Imports the items as one user upload of the view model, labelled "photos_fallback": exported
// to files (progress in a user-initiated session of the view model's tracker), admitted with the
// photo-library import method, the files removed on every path, then carried through the asset
// lifecycle. With nothing exported the session and the notification read as failed and the
// toolbar error says "We couldn't load the selected photos.". The view model refuses the
// operation while another user upload runs.
void handlePhotosPickerFallback(const std::shared_ptr<ProjectViewModel> &projectViewModel, QList<Item> items);

} // namespace quorvel::PhotosPickerExport
