#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"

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
    QString text = QString::number(value, 'g', std::numeric_limits<double>::max_digits10);
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace quorvel::ImageRendererExport
