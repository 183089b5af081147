/*
 * Writes the geometry log lines and formats the values they print. Both writers ask the playback
 * debug switch first and call the message function after that, so a caller's lambda does not run
 * while the switch is off. The text overloads share formatDouble, which keeps numbers alike across
 * the lines.
 */
#include "Quorvel/editor/document/canvas-geometry/GeometryDebugLog.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

const QString category = QStringLiteral("MasterGeometry");

} // namespace

bool geometryDebugLoggingEnabled()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::playback, false);
}

void geometryDebugLog(const std::function<QString()> &message)
{
    if (!geometryDebugLoggingEnabled())
        return;
    LoggingService::write(LoggingService::LogLevel::info, category, QStringLiteral("[GEOMETRY] ") + message());
}

void geometryDebugLogLine(const std::function<QString()> &message)
{
    if (!geometryDebugLoggingEnabled())
        return;
    LoggingService::write(LoggingService::LogLevel::info, category, message());
}

QString geometryText(double value)
{
    return formatDouble(value);
}

QString geometryText(QSizeF size)
{
    return QStringLiteral("(%1, %2)").arg(formatDouble(size.width()), formatDouble(size.height()));
}

// Prints the origin and then the size, not two corners.
QString geometryText(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(formatDouble(rect.x()), formatDouble(rect.y()), formatDouble(rect.width()), formatDouble(rect.height()));
}

} // namespace quorvel
