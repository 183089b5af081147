#pragma once

#include "Quorvel/editor/services/upload/PhotosPickerItemExport.h"
#include "platform/foundation/CancellationToken.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

// The add-assets button's import of Photos picker items that cannot be resolved to library
// assets: exported to files, ingested, then removed.
namespace quorvel {
class ProjectViewModel;
}

namespace quorvel::PhotosPickerExport {

using Item = PhotosPickerItemExport::Item;
using PhotosPickerItemExport::temporaryExportURL;

// Writes each item with data to a new owner-only file, in item order, and gives their paths.
// Items without data are skipped without progress; an item that fails to load or write is
// logged and skipped; after each item written or failed, `progress` hears its position over the
// number of items. Cancellation ends the export with CancelledError, and the files it wrote so
// far are removed with it.
QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<Item> items, std::function<void(double)> progress,
                                                           CancellationToken cancellation);

// A debug line of the add-assets button, written only while debug logging of the "assets"
// category is on.
void logDebugLine(const QString &line);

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
