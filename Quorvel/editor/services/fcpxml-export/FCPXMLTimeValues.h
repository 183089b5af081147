#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// FCPXML time values: a frame time is a frame count over the rate, never reduced ("48/24s"); a
// rational time is an exact fraction of frames at a rate, reduced ("3/2s", "2s"). All arithmetic
// is checked 64-bit: a result outside that range, or a fraction whose denominator would not be
// positive, gives no value instead of wrapping.
namespace quorvel {

QString fcpxmlTimeString(qint64 frames, qint64 fps);
// A probed source time, unreduced: "0s" for a zero numerator, else "n/ds".
QString fcpxmlTimeString(const FCPXMLSemanticPlan::RationalTime &time);

// A reduced fraction with a positive denominator.
struct FCPXMLFraction {
    qint64 numerator = 0;
    qint64 denominator = 1;
    bool operator==(const FCPXMLFraction &) const = default;
};

namespace FCPXMLFractions {
FCPXMLFraction whole(qint64 value);
// (a × b) / max(c, 1).
std::optional<FCPXMLFraction> scaled(qint64 a, qint64 b, qint64 c);
std::optional<FCPXMLFraction> sum(FCPXMLFraction first, FCPXMLFraction second);
std::optional<FCPXMLFraction> difference(FCPXMLFraction first, FCPXMLFraction second);
} // namespace FCPXMLFractions

// The element tree the writer builds; attributes keep the order in which they were added.
struct FCPXMLElement {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QList<FCPXMLElement> children;
    QString text;

    std::optional<QString> attribute(const QString &attributeName) const;
    bool operator==(const FCPXMLElement &) const = default;
};

namespace FCPXMLSemanticWriter {
// n/d frames at `fps` frames per second (a rate below 1 counts as 1), reduced.
std::optional<QString> rationalTimeString(qint64 numerator, qint64 denominator, qint64 fps);
// A time inside a clip's media: the frame time of `frames` when the media's exact time (in
// project frames) is that whole frame, the exact time, reduced, only where the project's grid
// would move it (media of another rate, whose frames fall between the project's).
QString sourceTimeString(const std::optional<FCPXMLFraction> &exact, qint64 frames, qint64 fps);
FCPXMLElement makeElement(const QString &name);
void addAttribute(const QString &name, const QString &value, FCPXMLElement &element);

// Stable orders of the writer.
void sortTracksByLane(QList<FCPXMLSemanticPlan::Track> &tracks);
void sortItemsByOffset(QList<FCPXMLSemanticPlan::TimelineItem> &items);
void sortEffectsByID(QList<FCPXMLNativeMappingRegistry::EffectReference> &effects);
} // namespace FCPXMLSemanticWriter

} // namespace quorvel
