#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace quorvel {

class PhotoLibrary;

// The library's items in a list to pick from, in a dialog over `parent`'s window; `picked` gets
// the identifiers chosen, in the list's order, and is not called when the dialog is cancelled.
void pickPhotoLibraryItems(QWidget *parent, const QString &title, std::shared_ptr<const PhotoLibrary> library,
                           std::function<void(const QStringList &)> picked);

} // namespace quorvel
