/*
 * Writes the export's log lines and turns doubles into short text that reads back as the same
 * double.
 */
#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace quorvel::ImageRendererExport {

void logRun(const QString &line)
{
    LoggingService::log(QStringList{QStringLiteral("[ImageRendererExport] ") + line}, QStringLiteral(" "),
                        QStringLiteral("ImageRendererExportService"));
}

QString decimal(double value)
{
    // Plain digits wherever they stay short ("10.0", not the "1e+01" of the shortest %g).
    const double magnitude = std::fabs(value);
    if (std::isfinite(value) && (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16))) {
        // 0.4 fails with no decimals, as "0" reads back as 0, and passes with one; 12 passes at
        // once and gets ".0".
        for (int decimals = 0; decimals <= 24; ++decimals) {
            const QString candidate = formatFixed(value, decimals);
            if (candidate.toDouble() == value)
                return decimals == 0 ? candidate + QStringLiteral(".0") : candidate;
        }
    }
    // Takes very large and very small numbers, and those that 24 decimals did not settle.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value)
            return candidate;
    }
    // NaN ends here: it equals nothing, itself included, so no candidate above matched.
    return QString::number(value, 'g', std::numeric_limits<double>::max_digits10);
}

} // namespace quorvel::ImageRendererExport
