#pragma once

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"

#include <QColor>
#include <QString>

#include <optional>

namespace quorvel::segmentband {

// The colours and names a clip layer's bands share.
inline QColor white(double alpha)
{
    return QColor::fromRgbF(1, 1, 1, float(alpha));
}

inline QColor black(double alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

inline bool nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// The last component of a path, trailing slashes ignored.
inline QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

inline const QString filmstripName = QStringLiteral("SegmentFilmstripLayer");
inline const QString topBandName = QStringLiteral("SegmentFilmstripTopBandLayer");
inline const QString bottomBandName = QStringLiteral("SegmentFilmstripBottomBandLayer");

} // namespace quorvel::segmentband
