/*
 * Reduces a clip's opacity keyframes to a fade in, a fade out and one shared curve. The keyframes
 * are moved to clip time, sorted and cut to the clip as a course of levels, which must rise to
 * full opacity, stay there and then fall. A course of another shape is dropped with a finding, and
 * one that fits only roughly is kept with an approximation finding. The clip's plain fade values
 * are read first and stand wherever the keyframes do not replace them.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLElementReaders.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "platform/foundation/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLToQrvymlMapper {

using Severity = FCPXMLConversionFinding::Severity;

namespace {

// Levels this close to black or to full opacity count as such.
constexpr double levelTolerance = 0.001;

// The time can be negative or past the clip's end, since keyframes may lie outside the used part
// of the source.
struct Level {
    double time = 0; // seconds from the clip's first frame
    double value = 0;
    std::optional<QString> interp;
};

// The animation's level at a time: straight between keyframes, held before the first and after
// the last (as Final Cut plays linear keyframes).
double levelAt(const QList<Level> &levels, double time)
{
    // Needs a non-empty list in time order.
    if (time <= levels.first().time)
        return levels.first().value;
    if (time >= levels.last().time)
        return levels.last().value;
    for (qsizetype index = 1; index < levels.size(); ++index) {
        const Level &a = levels.at(index - 1);
        const Level &b = levels.at(index);
        // With 0 at 0 s and 1 at 2 s, the level at 0.5 s is 0.25. Of two keyframes at one time
        // between the first and last, the earlier in the list gives the level.
        if (time <= b.time)
            return b.time > a.time ? a.value + (b.value - a.value) * (time - a.time) / (b.time - a.time) : b.value;
    }
    return levels.last().value;
}

// 0.999 is already full, and so is anything above 1.
bool isFull(double value) { return value >= 1 - levelTolerance; }

// Whether the levels from `first` to `last` lie on the straight line between those two.
bool isStraight(const QList<Level> &course, qsizetype first, qsizetype last)
{
    const Level &a = course.at(first);
    const Level &b = course.at(last);
    // Neighbouring points have nothing between them and count as straight. With 0 at 0 s and 1 at
    // 2 s, a level of 0.5 at 1 s is on the line and 0.7 is not.
    for (qsizetype index = first + 1; index < last; ++index) {
        const Level &level = course.at(index);
        const double onLine = a.value + (b.value - a.value) * (level.time - a.time) / (b.time - a.time);
        if (std::fabs(level.value - onLine) > levelTolerance)
            return false;
    }
    return true;
}

// Whether the levels from `first` to `last` only rise (`rising`) or only fall.
bool isMonotone(const QList<Level> &course, qsizetype first, qsizetype last, bool rising)
{
    // The tolerance applies to each step and not to their sum; level stretches pass in both
    // directions.
    for (qsizetype index = first + 1; index <= last; ++index) {
        const double step = course.at(index).value - course.at(index - 1).value;
        if (rising ? step < -levelTolerance : step > levelTolerance)
            return false;
    }
    return true;
}

QString shownSeconds(double value) { return formatFixed(value, 2) + QStringLiteral(" s"); }

} // namespace

OpacityProperties opacityProperties(const Item &item, Findings &findings)
{
    // These values are the fallback: every early return below hands them back unchanged.
    const FadeValues fades = fadeValues(item.opacityFade);
    OpacityProperties opacity{fades.fadeIn, fades.fadeOut, fades.curve};
    if (!item.opacityFade || item.opacityFade->keyframes.isEmpty())
        return opacity;
    const auto finding = [&](Severity severity, const QString &disposition) {
        findings.append({severity, item.fcpxmlPath + QStringLiteral("/adjust-blend"), item.absoluteStart, item.duration,
                         QStringLiteral("keyframed opacity"), disposition});
    };
    const QString dropped = QStringLiteral("A project fades a clip in from black at its start and out to black at its end, "
                                           "nothing else; this opacity animation was dropped.");

    QList<Level> levels;
    for (const auto &keyframe : item.opacityFade->keyframes) {
        const auto value = FCPXMLElementReaders::decimalNumber(keyframe.value);
        // Keyframes are in source time: one at 12 s in a clip whose source starts at 10 s lies 2 s
        // into the clip.
        const double time = keyframe.time.seconds() - item.sourceStart;
        // One unusable keyframe drops the whole animation, as a NaN time would also break the
        // ordering the sort relies on.
        if (!value || !std::isfinite(time) || !std::isfinite(*value)) {
            finding(Severity::dropped, QStringLiteral("A keyframe's level \"") + keyframe.value
                                           + QStringLiteral("\" is no number; the opacity animation was dropped."));
            return opacity;
        }
        levels.append({time, *value, keyframe.interp});
    }
    // Stable, so two keyframes at the same time keep their document order and a jump keeps its
    // direction.
    std::stable_sort(levels.begin(), levels.end(), [](const Level &a, const Level &b) { return a.time < b.time; });
    // The fades share one curve: that of the first keyframe to name one (linear, Final Cut's
    // default, when none does).
    const auto named = std::find_if(levels.cbegin(), levels.cend(), [](const Level &level) { return level.interp.has_value(); });
    const QString interp = named == levels.cend() ? QStringLiteral("linear") : *named->interp;
    const double duration = item.duration;
    // Written as a negation so that a NaN duration is caught as well.
    if (!(duration > 0))
        return opacity;

    // The course over the clip: its level at the first frame, the keyframes inside, its level at
    // the end.
    QList<Level> course{{0, levelAt(levels, 0), std::nullopt}};
    // Both bounds are strict because the sampled first and last points already stand for 0 and the
    // duration.
    for (const Level &level : levels) {
        if (level.time > 0 && level.time < duration)
            course.append(level);
    }
    course.append({duration, levelAt(levels, duration), std::nullopt});
    const auto firstFull = std::find_if(course.cbegin(), course.cend(), [](const Level &level) { return isFull(level.value); });
    if (firstFull == course.cend()) {
        finding(Severity::dropped, dropped);
        return opacity;
    }
    // For levels 0, 1, 1, 0 at 0, 1, 4 and 5 s in a 5 s clip, rise is 1 and fall is 2, giving a
    // fade in of 1 s and a fade out of 5 - 4 = 1 s.
    const qsizetype rise = firstFull - course.cbegin();
    qsizetype fall = course.size() - 1;
    // Stops at rise at the latest, since a full level is known to exist.
    while (!isFull(course.at(fall).value))
        --fall;
    // A dip between the first and last full level, such as 1, 0.5, 1, cannot be told as fades at
    // the ends.
    for (qsizetype index = rise; index <= fall; ++index) {
        if (!isFull(course.at(index).value)) {
            finding(Severity::dropped, dropped);
            return opacity;
        }
    }
    const qsizetype last = course.size() - 1;
    // The way up may not fall and the way down may not rise: 0, 0.5, 0.2, 1 is dropped.
    if (!isMonotone(course, 0, rise, true) || !isMonotone(course, fall, last, false)) {
        finding(Severity::dropped, dropped);
        return opacity;
    }

    bool exact = true;
    if (rise > 0) {
        opacity.opacityFadeIn = course.at(rise).time;
        // A clip that begins halfway through a rise, say at 0.5, still gets a fade in, but from
        // black, and so is not exact.
        exact = exact && course.first().value <= levelTolerance && isStraight(course, 0, rise);
    }
    if (fall < last) {
        opacity.opacityFadeOut = duration - course.at(fall).time;
        exact = exact && course.last().value <= levelTolerance && isStraight(course, fall, last);
    }
    // Full opacity throughout needs no keyframed fade, so the plain values and their curve stand
    // and no finding is made.
    if (rise == 0 && fall == last)
        return opacity;
    const QString lower = interp.toLower();
    // Case does not matter, and any name other than these two gives easeInOut.
    opacity.opacityFadeCurve = lower == u"linear" ? SegmentFadeCurve::linear
                               : lower == u"easein" ? SegmentFadeCurve::easeIn
                                                    : SegmentFadeCurve::easeInOut;
    // Only the two fade branches can clear exact, so the list below has at least one entry.
    if (!exact) {
        QStringList kept;
        if (rise > 0)
            kept.append(QStringLiteral("a fade in of ") + shownSeconds(*opacity.opacityFadeIn));
        if (fall < last)
            kept.append(QStringLiteral("a fade out of ") + shownSeconds(*opacity.opacityFadeOut));
        finding(Severity::approximated, QStringLiteral("Kept as ") + kept.join(QStringLiteral(" and "))
                                            + QStringLiteral(", straight from and to black; the animation's other levels and "
                                                             "bends are not kept."));
    }
    return opacity;
}

} // namespace quorvel::FCPXMLToQrvymlMapper
