// The semantic validator's rules on clip timing, fades, the canvas and overlapping text.

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentTextLayoutMetrics.h"
#include "Quorvel/editor/document/draft-document/RuleFindings.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace quorvel {

using Severity = SemanticValidationWarning::Severity;

namespace {

// Slack in seconds for the comparisons of starts, ends and durations. The spatial overlap rule
// uses a wider 0.001 of its own.
constexpr double timingTolerance = 0.000001;

// A negative or NaN duration counts as zero, so the end never falls before the start and such a
// clip takes up no time in the rules that use this.
double clipEnd(const SegmentModel &clip) { return clip.targetStart + (clip.duration > 0 ? clip.duration : 0); }

QString textLabel(const SegmentModel &clip) { return clip.type == AssetModelType::caption ? QStringLiteral("Caption") : QStringLiteral("Text"); }

bool isTextLike(const SegmentModel &clip) { return clip.type == AssetModelType::text || clip.type == AssetModelType::caption; }

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Each fade is measured against the whole clip duration on its own, not together with the other.
// For a 2 s clip, fades of 1.5 s in and 1.5 s out both pass, and a fade of 2.5 s is an error.
void checkFadeBounds(std::optional<double> fadeIn, std::optional<double> fadeOut, const QString &prefix, const SegmentModel &clip,
                     qsizetype stepIndex, ValidationFindings &into)
{
    const std::pair<const char *, std::optional<double>> fades[] = {{"fade_in", fadeIn}, {"fade_out", fadeOut}};
    for (const auto &[name, fade] : fades) {
        if (!fade)
            continue;
        // Builds the key the user wrote, such as "audio_fade_in", from the caller's prefix and the
        // entry's name.
        const QString key = prefix + u'_' + QLatin1String(name);
        if (*fade < 0)
            into.append({Severity::error, key + QStringLiteral(" must be non-negative."), stepIndex});
        if (*fade > clip.duration + timingTolerance)
            into.append({Severity::error,
                         QStringLiteral("%1 (%2s) cannot exceed the segment duration (%3s).")
                             .arg(key, formatFixed(*fade, 3), formatFixed(clip.duration, 3)),
                         stepIndex});
    }
}

} // namespace

// Returns a fragment that starts with a space, or nothing when the clip has no text, so callers
// can put it straight after "segment". The clip's own text is preferred over its caption's.
QString clipTextHint(const SegmentModel &clip)
{
    QString text;
    if (clip.text)
        text = *clip.text;
    else if (clip.caption)
        text = clip.caption->fullText();
    text = Text::trimmingWhitespaceAndNewlines(text);
    if (text.isEmpty())
        return {};
    // Counts graphemes, not QChars, so an emoji or a combined letter is not cut in half. Keeping
    // 77 and adding three dots makes a shortened hint exactly 80 long.
    if (Text::graphemeCount(text) > 80)
        text = Text::graphemePrefix(text, 77) + QStringLiteral("...");
    return QStringLiteral(" read: \"") + text + u'"';
}

// Works per track: positions are grouped by track key, ordered by start, and neighbours are
// compared. Tracks are reported in the order of their first segment, which the separate list of
// keys preserves, since walking the hash would give an unspecified order.
ValidationFindings checkTrackOverlaps(const QList<SegmentModel> &segments)
{
    QStringList order;
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString key = segmentTrackKey(segments.at(i));
        if (!groups.contains(key))
            order.append(key);
        groups[key].append(i);
    }
    ValidationFindings findings;
    for (const QString &key : order) {
        QList<qsizetype> members = groups.value(key);
        // Only positions are sorted, so the caller's segments stay in place. The sort is stable,
        // which keeps clips with equal starts in their original order and the messages the same
        // from run to run.
        std::stable_sort(members.begin(), members.end(),
                         [&](qsizetype a, qsizetype b) { return segments.at(a).targetStart < segments.at(b).targetStart; });
        for (qsizetype k = 1; k < members.size(); ++k) {
            const SegmentModel &a = segments.at(members.at(k - 1));
            const SegmentModel &b = segments.at(members.at(k));
            const double end = clipEnd(a);
            // Clips that merely touch are fine. With [0, 5] followed by a clip at 4.5 the message
            // gives an overlap of 0.50 s; a follower at 5 gives nothing.
            if (b.targetStart + timingTolerance < end) {
                findings.append({Severity::error,
                                 QStringLiteral("Segments on track '%1' overlap: segment [%2s, %3s] extends %4s past next segment at %5s")
                                     .arg(key, formatFixed(a.targetStart, 2), formatFixed(end, 2), formatFixed(end - b.targetStart, 2),
                                          formatFixed(b.targetStart, 2)),
                                 std::nullopt});
            }
        }
    }
    return findings;
}

// Negative durations are caught here too. This is a warning, because the segment is skipped and
// the rest of the draft is unaffected.
ValidationFindings checkZeroDurations(const QList<SegmentModel> &segments)
{
    ValidationFindings findings;
    for (const SegmentModel &clip : segments) {
        if (clip.duration <= timingTolerance) {
            findings.append({Severity::warning,
                             QStringLiteral("%1 segment on track '%2' has duration %3s and will be skipped. Set a non-zero duration.")
                                 .arg(capitalized(toRaw(clip.type)), clip.trackName, formatFixed(clip.duration, 3)),
                             std::nullopt});
        }
    }
    return findings;
}

ValidationFindings checkFades(const QList<SegmentModel> &segments)
{
    ValidationFindings findings;
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &clip = segments.at(p);
        checkFadeBounds(clip.audioFadeIn, clip.audioFadeOut, QStringLiteral("audio"), clip, p, findings);
        checkFadeBounds(clip.opacityFadeIn, clip.opacityFadeOut, QStringLiteral("opacity"), clip, p, findings);
    }
    return findings;
}

// The result has one entry per segment at the same position, and an entry stays empty for a
// segment that is not text or caption. Measuring once lets the overflow and overlap rules share
// the result through their overloads that take it.
MeasuredTextClips measureTextClips(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight)
{
    MeasuredTextClips measured(size_t(segments.size()));
    // Without a usable canvas the entries all stay empty, so the rules built on them report
    // nothing. The negated form also catches NaN.
    if (!(canvasWidth > 0) || !(canvasHeight > 0))
        return measured;
    const QSizeF canvas(canvasWidth, canvasHeight);
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &clip = segments.at(p);
        if (!isTextLike(clip))
            continue;
        const SegmentGeometry geometry = SegmentGeometry::make(clip, nullptr, std::nullopt, std::nullopt, std::nullopt, canvas);
        measured[size_t(p)] = MeasuredTextClip{geometry.overflowInfo(canvas, false), geometry.canonicalRect()};
    }
    return measured;
}

// Convenience form that measures for itself; a caller that also runs checkSpatialOverlap can
// measure once and pass the result to both.
ValidationFindings checkCanvasOverflow(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight)
{
    return checkCanvasOverflow(segments, measureTextClips(segments, canvasWidth, canvasHeight));
}

// The measurements must have been made from this same segment list, because they are indexed by
// segment position without a bounds check.
ValidationFindings checkCanvasOverflow(const QList<SegmentModel> &segments, const MeasuredTextClips &measured)
{
    ValidationFindings findings;
    for (qsizetype p = 0; p < segments.size(); ++p) {
        if (!measured[size_t(p)])
            continue;
        const SegmentModel &clip = segments.at(p);
        const SegmentOverflowInfo &info = measured[size_t(p)]->overflow;
        // A clip that stays inside the canvas has been measured but has no edges to name.
        if (info.overflowEdges.isEmpty())
            continue;
        QStringList edges;
        for (const auto edge : info.overflowEdges) {
            switch (edge) {
            case SegmentOverflowInfo::Edge::top: edges << QStringLiteral("top"); break;
            case SegmentOverflowInfo::Edge::left: edges << QStringLiteral("left"); break;
            case SegmentOverflowInfo::Edge::right: edges << QStringLiteral("right"); break;
            case SegmentOverflowInfo::Edge::bottom: edges << QStringLiteral("bottom"); break;
            }
        }
        findings.append({Severity::warning,
                         QStringLiteral("%1 segment%2 is overflowing the canvas to the %3 at coordinates: %4. Please consider "
                                        "translating the xy or resizing the font.")
                             .arg(textLabel(clip), clipTextHint(clip), edges.join(u'/'), rectangleText(info.renderRect)),
                         p});
    }
    return findings;
}

ValidationFindings checkSpatialOverlap(const QList<SegmentModel> &segments, double canvasWidth, double canvasHeight,
                                       qsizetype maxMessageCharacters, qint64 maxComparisons)
{
    return checkSpatialOverlap(segments, measureTextClips(segments, canvasWidth, canvasHeight), maxMessageCharacters, maxComparisons);
}

// Collects text clips with a known place and time, sorts them by start, and sweeps for pairs on
// differently named tracks that share both time and space. Two limits keep the work bounded:
// maxComparisons on the pairs examined and maxMessageCharacters on the text produced. As in
// checkCanvasOverflow, the measurements must belong to this segment list.
ValidationFindings checkSpatialOverlap(const QList<SegmentModel> &segments, const MeasuredTextClips &measured,
                                       qsizetype maxMessageCharacters, qint64 maxComparisons)
{
    struct Candidate {
        qsizetype position;
        QRectF rect;
        double start;
        double end;
    };
    // A clip whose start is not a finite number shares time with no other clip.
    QList<Candidate> candidates;
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &clip = segments.at(p);
        // Dropping non-finite starts also protects the sort below, since NaN has no consistent
        // place in a "less than" order.
        if (!measured[size_t(p)] || !std::isfinite(clip.targetStart))
            continue;
        const QRectF &rect = measured[size_t(p)]->rect;
        if (rect.width() > 0 && rect.height() > 0)
            candidates.append({p, rect, clip.targetStart, clipEnd(clip)});
    }
    // In start order, a clip shares time only with the clips that start before it ends, so the
    // pairs compared are those that share time, not all of them.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) { return a.start < b.start; });

    RuleFindings findings(QStringLiteral("spatial overlap"), maxMessageCharacters);
    // Findings are listed in the order of their pairs (by the earlier clip, then the later). Every
    // message is longer than `leastMessageLength`, so no more pairs than `keptPairs` can be listed
    // before the messages pass their bound: the first pairs in that order are kept, and a pair
    // dropped from them means the rule stops at that bound.
    constexpr qsizetype leastMessageLength = 100;
    // With a limit of 1000 characters this keeps 11 pairs, whose messages of more than 100
    // characters each are sure to pass the limit.
    const qsizetype keptPairs = maxMessageCharacters / leastMessageLength + 1;
    using Pair = std::pair<const Candidate *, const Candidate *>;
    const auto pairOrder = [](const Pair &x, const Pair &y) {
        return std::pair(x.first->position, x.second->position) < std::pair(y.first->position, y.second->position);
    };
    // The top of this queue is the pair that comes last in the listing order, so popping when it
    // is too full discards the last pair and keeps the earliest ones. It holds pointers into
    // candidates, which must therefore not change from here on.
    std::priority_queue<Pair, std::vector<Pair>, decltype(pairOrder)> listed(pairOrder);
    qint64 compared = 0;
    bool stopped = false;
    for (qsizetype k = 0; k < candidates.size() && !stopped; ++k) {
        const Candidate &first = candidates.at(k);
        for (qsizetype m = k + 1; m < candidates.size(); ++m) {
            const Candidate &second = candidates.at(m);
            // Later candidates start no earlier than this one, so once one starts too late the
            // rest do as well and the inner loop can end. Clips sharing a millisecond or less are
            // not counted as sharing time.
            if (!(second.start < first.end - 0.001))
                break;
            // Counted before the remaining tests, so the limit bounds the work done and not the
            // overlaps found. With a limit of 10 the eleventh pair stops both loops; overlaps
            // already collected are still listed.
            if (++compared > maxComparisons) {
                stopped = true;
                break;
            }
            // The loop's bound gives one half of sharing time; this is the other.
            if (!(first.start < second.end - 0.001))
                continue;
            // The sweep runs in start order, but findings are ordered by position in the segment
            // list, so the pair is turned round when the later-listed clip starts first.
            const auto [a, b] = first.position < second.position ? Pair(&first, &second) : Pair(&second, &first);
            // Rectangles that only touch along an edge do not intersect and are not reported.
            if (segments.at(a->position).trackName == segments.at(b->position).trackName || !a->rect.intersects(b->rect))
                continue;
            listed.push({a, b});
            if (qsizetype(listed.size()) > keptPairs)
                listed.pop();
        }
    }
    // Popping yields the last pair first, so the list is built backwards and the loop below walks
    // it from the end to restore the listing order.
    std::vector<Pair> pairs;
    for (; !listed.empty(); listed.pop())
        pairs.push_back(listed.top());
    // One clip may stand in every listed pair, so its hint (which reads its whole text) is made once.
    QHash<qsizetype, QString> hints;
    const auto hintOf = [&](qsizetype position) {
        auto found = hints.find(position);
        if (found == hints.end())
            found = hints.insert(position, clipTextHint(segments.at(position)));
        return *found;
    };
    for (auto pair = pairs.crbegin(); pair != pairs.crend() && findings.listsMore(); ++pair) {
        const SegmentModel &a = segments.at(pair->first->position);
        const SegmentModel &b = segments.at(pair->second->position);
        const QRectF &ra = pair->first->rect;
        const QRectF &rb = pair->second->rect;
        const QRectF common = ra.intersected(rb);
        // The share is taken of the smaller rectangle, so a small label fully covered by a large
        // one reads 100. With areas of 5000 and 20000 and 2500 in common, it is 50.
        const double smaller = std::min(ra.width() * ra.height(), rb.width() * rb.height());
        // The small term keeps rounding in the intersection from turning 100 % into 99 %.
        const qint64 percentage = smaller > 0 ? static_cast<qint64>(std::trunc(common.width() * common.height() / smaller * 100 + 1e-9)) : 0;
        // The clips' texts and track names are user input, so the nine values go into one arg()
        // call: placeholders that appear inside them are left alone.
        findings.append({Severity::warning,
                         QStringLiteral("%1 segment%2 on track '%3' overlaps with %4 segment%5 on track '%6' from %7s to %8s "
                                        "(~%9% spatial overlap). Consider adjusting positions or timing to avoid visual collision.")
                             .arg(textLabel(a), hintOf(pair->first->position), a.trackName, textLabel(b), hintOf(pair->second->position), b.trackName,
                                  formatFixed(std::max(a.targetStart, b.targetStart), 2),
                                  formatFixed(std::min(clipEnd(a), clipEnd(b)), 2), QString::number(percentage)),
                         pair->first->position});
    }
    // Tells the reader that the list may be incomplete. Without it, a stopped comparison would
    // look like a finished one.
    if (stopped)
        findings.stopAt(QStringLiteral("it compares at most %1 pairs of text clips that share time").arg(maxComparisons),
                        Severity::warning);
    return findings.take();
}

// Compares the declared length with the latest clip end. A declared 8 s with clips running to 10 s
// gives an info finding; a declared length of 10 s or more gives none, since it only acts as a
// floor.
ValidationFindings checkDraftDuration(const DraftDocument &document, const QList<SegmentModel> &segments)
{
    if (!document.settings.duration || segments.isEmpty())
        return {};
    double implied = 0;
    // The running value stands first on purpose: std::max returns its first argument when the
    // second is NaN, so a clip with a NaN start does not spoil the result.
    for (const SegmentModel &clip : segments)
        implied = std::max(implied, clipEnd(clip));
    const double declared = *document.settings.duration;
    if (implied > timingTolerance && declared + timingTolerance < implied) {
        return {{Severity::info,
                 QStringLiteral("draft.duration (%1s) is shorter than the implied timeline duration (%2s). Export automatically "
                                "uses the implied end and treats draft.duration as a floor.")
                     .arg(formatFixed(declared, 3), formatFixed(implied, 3)),
                 std::nullopt}};
    }
    return {};
}

// Times, sizes and levels that are NaN or infinite make every comparison after them meaningless
// (a NaN volume equals nothing, a NaN start overlaps nothing): report each one, by its YAML key.
ValidationFindings checkFiniteNumbers(const DraftDocument &document, const QList<SegmentModel> &segments)
{
    ValidationFindings findings;
    if (document.settings.duration && !std::isfinite(*document.settings.duration))
        findings.append({Severity::error,
                         QStringLiteral("draft.duration is %1, which is not a finite number. Use a finite value in seconds.")
                             .arg(formatShortest(*document.settings.duration)),
                         std::nullopt});
    for (qsizetype i = 0; i < document.tracks.size(); ++i) {
        const AddTrackStep &track = document.tracks.at(i);
        // Both pairs must have the same type for this braced list to compile. An unset value is
        // skipped and infinity is reported just like NaN.
        for (const auto &[key, value] : {std::pair{"volume", track.volume}, std::pair{"z_index", track.zIndex}}) {
            if (!value || std::isfinite(*value))
                continue;
            // The track index goes in first, and being digits it cannot bring in a placeholder;
            // the second call then fills the two that remain.
            findings.append({Severity::error,
                             QStringLiteral("tracks[%1].add_track.%2 is %3, which is not a finite number. Use a finite value.")
                                 .arg(i)
                                 .arg(QString::fromLatin1(key), formatShortest(*value)),
                             std::nullopt});
        }
    }
    for (qsizetype p = 0; p < segments.size(); ++p) {
        const SegmentModel &clip = segments.at(p);
        const SegmentTransformModel &t = clip.transform;
        // Plain numbers and optional ones are brought to one type here so that a single loop can
        // test them. A numeric field is only covered if it has a row, so a new one on the segment
        // needs its own, named by the key the user writes.
        const std::pair<const char *, std::optional<double>> numbers[] = {
            {"start", clip.targetStart},
            {"duration", clip.duration},
            {"source_start", clip.sourceStart},
            {"source_end", clip.sourceEnd},
            {"speed", clip.speed},
            {"transform_x", t.transformX},
            {"transform_y", t.transformY},
            {"scale_x", t.scaleX},
            {"scale_y", t.scaleY},
            {"rotation", t.rotation},
            {"alpha", t.alpha},
            {"transition_duration", clip.transition ? std::optional(clip.transition->duration) : std::nullopt},
            {"zoom_duration", clip.zoomDuration},
            {"zoom_level_start", clip.zoomLevelStart},
            {"zoom_level_end", clip.zoomLevelEnd},
            {"font_size", clip.fontSize},
            {"font_alpha", clip.fontAlpha},
            {"background_alpha", clip.backgroundAlpha},
            {"border_alpha", clip.borderAlpha},
            {"border_width", clip.borderWidth},
            {"glow_alpha", clip.glowAlpha},
            {"glow_radius", clip.glowRadius},
            {"box_height", clip.boxHeight},
            {"box_width", clip.boxWidth},
            {"background_box_pad_scale", clip.backgroundBoxPadScale},
            {"volume", clip.volume},
            {"audio_fade_in", clip.audioFadeIn},
            {"audio_fade_out", clip.audioFadeOut},
            {"opacity_fade_in", clip.opacityFadeIn},
            {"opacity_fade_out", clip.opacityFadeOut},
        };
        for (const auto &[key, value] : numbers) {
            if (!value || std::isfinite(*value))
                continue;
            // Carries the segment's position, unlike the draft and track findings above, which
            // have no segment to point to. A clip with several bad numbers gets one finding for
            // each, in the order of the table.
            findings.append({Severity::error,
                             QStringLiteral("%1 segment on track '%2' has %3 %4, which is not a finite number. Use a finite value.")
                                 .arg(capitalized(toRaw(clip.type)), clip.trackName, QString::fromLatin1(key), formatShortest(*value)),
                             p});
        }
    }
    return findings;
}

} // namespace quorvel
