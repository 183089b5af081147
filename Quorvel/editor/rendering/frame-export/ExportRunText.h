#pragma once

#include <QString>

namespace quorvel::ImageRendererExport {

// One info line under "ImageRendererExportService", "[ImageRendererExport] " before `line`.
void logRun(const QString &line);

// Shortest round-trip decimal, never the locale's, with a point for whole numbers: 0.4, 1.0,
// 12.5, 3.3333333333333335.
QString decimal(double value);

} // namespace quorvel::ImageRendererExport
