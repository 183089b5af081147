#pragma once

#include <QString>

class QMimeData;

// The suggested name a dragged item carries for a receiver that makes a file of it. Linux file
// managers that take dropped data read it from the type below as UTF-8 and name the file they
// write after it; receivers that know the item's own types ignore it.
namespace quorvel::DragItemProvider {

inline const QString suggestedNameType = QStringLiteral("application/x-kde-suggestedfilename");

// Offers name as the item's suggested file name, after whatever types the item already holds.
void setSuggestedName(QMimeData &mime, const QString &name);

} // namespace quorvel::DragItemProvider
