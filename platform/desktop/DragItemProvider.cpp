/*
 * Attaches a suggested file name, as UTF-8 bytes, to a drag's data.
 */
#include "platform/desktop/DragItemProvider.h"

#include <QMimeData>

namespace quorvel::DragItemProvider {

void setSuggestedName(QMimeData &mime, const QString &name)
{
    mime.setData(suggestedNameType, name.toUtf8());
}

} // namespace quorvel::DragItemProvider
