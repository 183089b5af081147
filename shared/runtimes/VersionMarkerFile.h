#pragma once

#include <QLatin1String>
#include <QString>

namespace quorvel::VersionMarkerFile {

// Whether the marker file at path, read as UTF-8 and trimmed of white space and line breaks at
// both ends, is `value`; false for a file that is missing, unreadable, no regular file or no
// UTF-8. Whoever can write there (an agent in its workspace) may put anything of any size in it:
// the file is read piece by piece, only as many characters after the leading white space as the
// value has are kept, and the reading stops at the first other character after them, which
// settles the answer.
bool holds(const QString &path, QLatin1String value);

} // namespace quorvel::VersionMarkerFile
