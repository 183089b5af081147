#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// The canvas geometry's debug log: "[GEOMETRY] " lines at info level under "MasterGeometry",
// written only while playback debug logging is on. The message is built only then, so callers
// on hot paths pay nothing when it is off.
bool geometryDebugLoggingEnabled();
void geometryDebugLog(const std::function<QString()> &message);

} // namespace quorvel
