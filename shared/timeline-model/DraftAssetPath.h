#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The file an asset path of a draft names, the one rule that validation, the asset pipeline and
// the export share: an absolute path as written, untouched, a relative one ("clip.mp4", "./assets/x.mp4",
// "out/cut.mp4") joined to the working folder, or to the current folder without one, its "." and
// ".." resolved. A leading tilde is not expanded.
QString resolveDraftAssetPath(const QString &path, const std::optional<QString> &workingDirectory);

} // namespace quorvel
