/*
 * Shows the library's assets in a dialog and reports the chosen identifiers through a callback.
 * The function returns as soon as the dialog is open; the answer comes later, from the dialog's
 * accepted signal, and the dialog deletes itself when it closes. A null library gives an empty
 * list.
 */
#include "shared/ui-kit/PhotoLibraryPicker.h"

#include "platform/photos/PhotoLibrary.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

namespace quorvel {

void pickPhotoLibraryItems(QWidget *parent, const QString &title, std::shared_ptr<const PhotoLibrary> library,
                           std::function<void(const QStringList &)> picked)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("photoLibraryPicker"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    auto *list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const QList<PhotoAsset> assets = library ? library->fetchAssets(PhotoFetchOptions{}) : QList<PhotoAsset>{};
    for (const PhotoAsset &asset : assets) {
        // The name is only for show; the identifier kept under Qt::UserRole is what is reported,
        // so two assets of the same file name stay distinct.
        const QString name = asset.resources.isEmpty() ? asset.localIdentifier : asset.resources.first().originalFilename;
        auto *row = new QListWidgetItem(name, list);
        row->setData(Qt::UserRole, asset.localIdentifier);
    }
    column->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    column->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Pressing OK with nothing selected still calls back, with an empty list.
    QObject::connect(dialog, &QDialog::accepted, dialog, [list, picked = std::move(picked)] {
        QStringList identifiers;
        // Goes by row because selectedItems() promises no order.
        for (int index = 0; index < list->count(); ++index)
            if (list->item(index)->isSelected())
                identifiers.append(list->item(index)->data(Qt::UserRole).toString());
        if (picked)
            picked(identifiers);
    });
    dialog->open();
}

} // namespace quorvel
