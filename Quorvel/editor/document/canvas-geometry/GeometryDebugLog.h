#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

namespace quorvel {

// The canvas geometry's debug log: "[GEOMETRY] " lines at info level under "MasterGeometry",
// written only while playback debug logging is on. The message is built only then, so callers
// on hot paths pay nothing when it is off.
bool geometryDebugLoggingEnabled();
void geometryDebugLog(const std::function<QString()> &message);
// The same switch and category, the message written as it is (the caption-window lines carry
// no prefix, and a line that names its own prefix must not get a second one).
void geometryDebugLogLine(const std::function<QString()> &message);

// Numbers, sizes and rectangles the way the debug lines print them: "1.0", "(1080.0, 1920.0)",
// "(0.0, 0.0, 540.0, 960.0)".
QString geometryText(double value);
QString geometryText(QSizeF size);
QString geometryText(const QRectF &rect);

} // namespace quorvel
