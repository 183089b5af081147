/*
 * Sets plain text on the box and, where the named label exists, on its informative text.
 */
#include "shared/ui-kit/PlainTextAlert.h"

#include <QLabel>
#include <QMessageBox>

namespace quorvel {

void showAsPlainText(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    if (auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

} // namespace quorvel
