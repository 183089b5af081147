#pragma once

#include <QList>
#include <QString>

namespace quorvel {

// Each name trimmed of whitespace and newlines, blanks dropped, and of names equal when
// lower-cased only the first kept, in its own trimmed spelling and in order of appearance.
QList<QString> normalizedExcludedEventNames(const QList<QString> &names);

} // namespace quorvel
