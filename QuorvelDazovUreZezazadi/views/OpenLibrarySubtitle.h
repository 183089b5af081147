#pragma once

#include <QString>

namespace quorvel {

// The library picker's second line: the folder that holds the library and how many items it
// has open, as in "Projects · 3 items".
QString openLibrarySubtitle(const QString &path, qint64 openFileCount);

} // namespace quorvel
