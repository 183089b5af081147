/*
 * Converts the position and scale keyframes of a clip's transform into a chain of zoom spans, each
 * running from one crop rectangle to the next. The recover function parses both properties into
 * tracks, samples them together at the union of their keyframe times, turns each sample into a
 * rectangle and joins neighbouring samples into spans. Its result is one of three: NotAnimated
 * when there is nothing to animate, StaticStart with a finding when the animation has to be
 * dropped, or Spans.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLKeyframeRecovery.h"

#include "platform/foundation/NumberParsing.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvel::FCPXMLKeyframeRecovery {

using Keyframe = FCPXMLImportModel::TransformKeyframe;

namespace {

// One animated pair of values in source time. The value function relies on the points being
// sorted, which parse sees to.
struct KeyframeTrack {
    struct Point {
        double time = 0;
        double x = 0;
        double y = 0;
        std::optional<QString> interp;
    };

    QList<Point> points;
    // The property's static value, used throughout when it has no keyframes. A clip that animates
    // only its scale thus keeps its fixed position at each sample.
    std::pair<double, double> fallback;
    bool isValid = true;

    static KeyframeTrack parse(const QList<Keyframe> &keyframes, std::pair<double, double> fallback)
    {
        KeyframeTrack track;
        track.fallback = fallback;
        for (const Keyframe &keyframe : keyframes) {
            QList<double> numbers;
            // "1.5 2" gives x 1.5 and y 2, while a lone "2" is used for both axes. Pieces that are
            // not numbers are skipped.
            for (const QString &piece : keyframe.value.split(u' ', Qt::SkipEmptyParts)) {
                if (const auto number = parseCLocaleDouble(piece))
                    numbers.append(*number);
            }
            if (numbers.isEmpty()) {
                // A single keyframe without any number spoils the whole track, because recover
                // refuses a track marked invalid rather than animate around the gap.
                track.isValid = false;
                continue;
            }
            const double time = double(keyframe.time.numerator) / double(keyframe.time.denominator);
            // 0 over 0 has no place in time (and would break the sort): the point is left out.
            if (std::isnan(time))
                continue;
            track.points.append({time, numbers.at(0), numbers.size() > 1 ? numbers.at(1) : numbers.at(0), keyframe.interp});
        }
        // A stable sort keeps keyframes that share a time in their document order, which decides
        // the value taken at a jump.
        std::stable_sort(track.points.begin(), track.points.end(), [](const Point &a, const Point &b) { return a.time < b.time; });
        return track;
    }

    // Holds the first value before the first point and the last value after the last one, and
    // interpolates linearly in between.
    std::pair<double, double> value(double time) const
    {
        if (points.isEmpty())
            return fallback;
        if (time <= points.first().time)
            return {points.first().x, points.first().y};
        if (time >= points.last().time)
            return {points.last().x, points.last().y};
        for (qsizetype i = 0; i + 1 < points.size(); ++i) {
            const Point &a = points.at(i);
            const Point &b = points.at(i + 1);
            if (a.time <= time && time <= b.time) {
                const double span = b.time - a.time;
                // With points at 1 s (x 0) and 3 s (x 10), a time of 1.5 gives f = 0.25 and x =
                // 2.5. Two points at the same time have no span, so f is set to 0 instead of
                // dividing by it.
                const double f = span > 0 ? (time - a.time) / span : 0;
                return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
            }
        }
        return fallback;
    }

    std::optional<QString> firstInterp() const
    {
        for (const Point &point : points) {
            if (point.interp)
                return point.interp;
        }
        return std::nullopt;
    }
};

FCPXMLConversionFinding finding(FCPXMLConversionFinding::Severity severity, const QString &path, double start, double duration,
                                const QString &construct, const QString &disposition)
{
    return {severity, path, start, duration, construct, disposition};
}

} // namespace

Outcome recover(const FCPXMLImportModel::AdjustTransform &transform, qint64 canvasWidth, qint64 canvasHeight,
                const QString &fcpxmlPath, double sourceStart, double duration, double timelineStart)
{
    using Severity = FCPXMLConversionFinding::Severity;
    if (transform.positionKeyframes.isEmpty() && transform.scaleKeyframes.isEmpty() && transform.rotationKeyframes.isEmpty())
        return NotAnimated{};
    const auto dropped = [&](const QString &construct, const QString &disposition) {
        return StaticStart{{finding(Severity::dropped, fcpxmlPath, timelineStart, duration, construct, disposition)}};
    };
    const QString keyframesConstruct = QStringLiteral("adjust-transform keyframes");
    // Written as a negation so that a NaN duration is refused too; "duration <= 0" would let it
    // through.
    if (!(duration > 0))
        return dropped(keyframesConstruct, QStringLiteral("Clip has no positive duration; animation dropped, static start value kept."));
    // Any rotation keyframe gives up the whole animation, including position and scale keyframes
    // that could have been converted on their own.
    if (!transform.rotationKeyframes.isEmpty())
        return dropped(QStringLiteral("rotation keyframes"),
                       QStringLiteral("qrvyml cannot animate rotation; the rotation value at clip start was kept as static."));

    const KeyframeTrack position = KeyframeTrack::parse(transform.positionKeyframes, {transform.positionX, transform.positionY});
    const KeyframeTrack scale = KeyframeTrack::parse(transform.scaleKeyframes, {transform.scaleX, transform.scaleY});
    if (!position.isValid || !scale.isValid)
        return dropped(keyframesConstruct,
                       QStringLiteral("Keyframe values could not be parsed as numeric vectors; animation dropped, static start value kept."));

    // Infinite keyframe times (n over 0) clamp to the clip's ends.
    std::set<double> sampleSet{0.0, duration};
    for (const KeyframeTrack *track : {&position, &scale}) {
        for (const auto &point : track->points) {
            const double relative = point.time - sourceStart;
            if (std::isnan(relative)) // an infinite time minus an infinite source start
                continue;
            // Keyframes outside the clip are moved to its nearer end. With sourceStart 10 and
            // duration 4, keyframes at 9, 12 and 20 give the samples 0, 2 and 4. The values stay
            // right because they are read from the tracks at the sample times.
            sampleSet.insert(relative <= 0 ? 0.0 : std::min(relative, duration));
        }
    }
    const std::vector<double> samples(sampleSet.begin(), sampleSet.end());
    const auto count = qsizetype(samples.size());
    // N samples make at most N - 1 spans, so maximumSpans + 1 samples still pass and one more is
    // too many.
    if (count >= maximumSpans + 2)
        return dropped(QStringLiteral("adjust-transform keyframes (%1 samples)").arg(count),
                       QStringLiteral("More than %1 keyframe spans; reconstructing them as split segments would not be a usable edit. "
                                      "Static start value kept.")
                           .arg(maximumSpans));

    const double width = double(std::max<qint64>(canvasWidth, 1));
    const double height = double(std::max<qint64>(canvasHeight, 1));
    QList<SegmentCropRect> rects;
    for (const double t : samples) {
        // Samples count from the clip's start but the tracks are in source time, hence the added
        // sourceStart.
        const auto [px, py] = position.value(t + sourceStart);
        const auto [sx, sy] = scale.value(t + sourceStart);
        // The scale divides below. The negated comparison also catches NaN, which an ordinary
        // "less than" test would miss.
        if (!(sx > 0.000001) || !(sy > 0.000001))
            return dropped(keyframesConstruct, QStringLiteral("A keyframe sample had a non-positive scale and cannot be a viewport rect; "
                                                              "animation dropped, static start value kept."));
        // The viewport is the inverse of the transform: it covers 1/scale of the canvas and moves
        // against the picture. Position is in hundredths of the canvas height, so x is also
        // multiplied by height/width. On a 1920 by 1080 canvas, position 10 10 at scale 2 gives
        // centreX 0.5 - 0.028125 = 0.471875 and centreY 0.5 + 0.05 = 0.55, with a rectangle half
        // the canvas in each direction.
        const double centreX = 0.5 - (px * height / (width * 50)) / (2 * sx);
        const double centreY = 0.5 + (py / 50) / (2 * sy);
        rects.append(SegmentCropRect{centreX - 0.5 / sx, centreY - 0.5 / sy, centreX + 0.5 / sx, centreY + 0.5 / sy}.clamped(0.01));
    }

    auto interp = position.firstInterp();
    if (!interp)
        interp = scale.firstInterp();
    // One velocity applies to the entire clip, taken from the first position keyframe that names
    // an interpolation, or else from scale. No name or "linear" in any case means linear; every
    // other name becomes easeInOut.
    const ZoomVelocity velocity = !interp || interp->toLower() == u"linear" ? ZoomVelocity::linear : ZoomVelocity::easeInOut;

    Spans result;
    for (qsizetype i = 0; i + 1 < count; ++i) {
        // Steps of half a millisecond or less make no span. Samples at 0, 0.0003 and 2 give a
        // single span starting at 0.0003. The rectangles share the samples' indices, so a span's
        // end rectangle is the next span's start.
        if (samples[std::size_t(i + 1)] - samples[std::size_t(i)] > 0.0005)
            result.spans.append({samples[std::size_t(i)], samples[std::size_t(i + 1)] - samples[std::size_t(i)], rects.at(i),
                                 rects.at(i + 1), velocity});
    }
    const qsizetype spans = result.spans.size();
    // Reached when the whole clip is too short for even one span, for example a duration of
    // 0.0004.
    if (spans == 0)
        return NotAnimated{};
    // A single span needs no split of the clip, so only two or more are reported.
    if (spans >= 2)
        result.findings.append(finding(Severity::info, fcpxmlPath, timelineStart, duration,
                                       QStringLiteral("adjust-transform keyframes (%1 spans)").arg(spans),
                                       QStringLiteral("Multi-keyframe animation recovered by splitting the clip into %1 source-contiguous "
                                                      "segments with chained zoom rects (logically equivalent playback).")
                                           .arg(spans)));
    return result;
}

} // namespace quorvel::FCPXMLKeyframeRecovery
