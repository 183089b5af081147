// The semantic validator's rules on transitions between neighbouring clips of a track.

#include "Quorvel/editor/document/draft-document/SemanticValidator.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "shared/timeline-model/TimelineTransitionType.h"
#include "platform/foundation/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quorvel {

using Severity = SemanticValidationWarning::Severity;

namespace {

// In seconds, like the clip times, so 0.0001 is the 0.1 ms that the join warning quotes; change
// the two together.
constexpr double cleanJoinTolerance = 0.0001;

// One cut between two time-adjacent clips of the same track, with the transition that applies to
// it. The clips are held as indexes into the segment list that transitionPairs was given, so a
// pair means nothing once that list is reordered or edited.
struct TransitionPair {
    QString trackKey;
    // Taken from the outgoing clip alone; the checks filter on it without looking at the incoming
    // clip's type.
    AssetModelType type;
    qsizetype outgoing;
    qsizetype incoming;
    // The clip that supplied the transition, either outgoing or incoming. The join and duration
    // warnings are attached to it.
    qsizetype owner;
    SegmentTransitionModel transition;
    double outgoingEnd;
    // Incoming start minus outgoing end: positive for a hole, negative for an overlap. A clip from
    // 2 s lasting 3 s ends at 5 s, so a neighbour starting at 5.2 s gives 0.2 and one starting at
    // 4.5 s gives -0.5.
    double gap;

    // The absolute value makes an overlap as unclean as a hole of the same size.
    bool isCleanJoin() const { return std::abs(gap) <= cleanJoinTolerance; }
    // Identifies the pair by list positions, such as "0-3", not by positions within the track.
    // checkNativeFitTransitions stores this text and checkTransitionFrameRects looks it up, so
    // both must be run on the same segment list.
    QString text() const { return QStringLiteral("%1-%2").arg(outgoing).arg(incoming); }
};

// Every neighbouring pair with a transition, track by track in order of first appearance, pairs in time order.
QList<TransitionPair> transitionPairs(const QList<SegmentModel> &segments)
{
    // A QHash has no dependable iteration order, so the keys are also kept in a list; without it
    // the findings could change order from run to run.
    QStringList order;
    QHash<QString, QList<qsizetype>> tracks;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString key = segmentTrackKey(segments.at(i));
        if (!tracks.contains(key))
            order.append(key);
        tracks[key].append(i);
    }
    QList<TransitionPair> pairs;
    for (const QString &key : order) {
        QList<qsizetype> clips = tracks.value(key);
        // Stable, so clips that start at the same moment keep their list order and the pairing
        // stays predictable.
        std::stable_sort(clips.begin(), clips.end(),
                         [&](qsizetype a, qsizetype b) { return segments.at(a).targetStart < segments.at(b).targetStart; });
        // Starts at the second clip, so a track with a single clip yields no pair.
        for (qsizetype k = 1; k < clips.size(); ++k) {
            const SegmentModel &out = segments.at(clips.at(k - 1));
            const SegmentModel &in = segments.at(clips.at(k));
            // When both clips carry a transition, the outgoing clip's one is used and the incoming
            // clip's one is not looked at for this cut.
            const bool outgoingOwns = out.transition.has_value();
            if (!outgoingOwns && !in.transition)
                continue;
            // A negative duration counts as zero, so the end does not fall before the clip's own
            // start and distort the gap.
            const double end = out.targetStart + std::max(out.duration, 0.0);
            pairs.append({key, out.type, clips.at(k - 1), clips.at(k), outgoingOwns ? clips.at(k - 1) : clips.at(k),
                          outgoingOwns ? *out.transition : *in.transition, end, in.targetStart - end});
        }
    }
    return pairs;
}

bool isVideoOrImage(AssetModelType type) { return type == AssetModelType::video || type == AssetModelType::image; }

QString resolvedName(const QString &name) { return canonicalTransitionName(name); }

// Every transition the editor offers is drawn by the exports: the FFmpeg export draws its own and
// hands the rest to the frame-rendered export.
bool isSupported(const QString &resolved)
{
    return resolveTransitionType(resolved).has_value();
}

bool isNative(const SegmentModel &clip) { return clip.fitMode == VideoFitMode::native; }

// Null stands both for a clip without an asset key and for a key that finds no asset; callers need
// not tell them apart.
const AssetModel *assetOf(const SegmentModel &clip, const AssetsByKey &assetsByKey)
{
    if (!clip.assetKey)
        return nullptr;
    return assetsByKey.value(*clip.assetKey);
}

} // namespace

// Reports clips whose asset cannot be found, each finding attached to the clip concerned rather
// than to the transition's owner. Both sides are tested independently, so one pair can give two
// errors. Pairs that do not join cleanly are left to checkTransitionJoins.
ValidationFindings checkTransitionAssets(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey)
{
    ValidationFindings findings;
    for (const TransitionPair &pair : transitionPairs(segments)) {
        if (!isVideoOrImage(pair.type) || !pair.isCleanJoin())
            continue;
        if (!assetOf(segments.at(pair.outgoing), assetsByKey))
            findings.append({Severity::error,
                             QStringLiteral("Transition on track '%1' references an outgoing clip with a missing asset. This can cause "
                                            "the transition to fall back to the incoming frame and crop incorrectly.")
                                 .arg(pair.trackKey),
                             pair.outgoing});
        if (!assetOf(segments.at(pair.incoming), assetsByKey))
            findings.append({Severity::error,
                             QStringLiteral("Transition on track '%1' references an incoming clip with a missing asset. The "
                                            "transition cannot be rendered correctly without the incoming frame.")
                                 .arg(pair.trackKey),
                             pair.incoming});
    }
    return findings;
}

QString transitionNameHints(const QString &rawName, const QString &)
{
    const QString raw = normalizedTransitionName(rawName);
    QStringList hints;
    // Works on the normalized name: "pull_left" earns the hint, while "pull_in" and "pull_out" are
    // already exact and do not.
    if (raw.contains(QLatin1String("pull")) && raw != QLatin1String("pull_in") && raw != QLatin1String("pull_out"))
        hints << QStringLiteral("Pull-style transitions must use exactly `Pull_in` or `Pull_out` in YAML (underscore; "
                                "spacing/case variants are normalized).");
    // The leading space is there because the caller inserts the result straight after a full stop;
    // an empty result leaves the sentence spacing intact.
    return hints.isEmpty() ? QString() : u' ' + hints.join(u' ');
}

// Tests each video or image pair for a clean join, then a supported name, then a usable duration.
// The first failure ends the work on that pair, so it gets at most one warning from here.
ValidationFindings checkTransitionJoins(const QList<SegmentModel> &segments)
{
    ValidationFindings findings;
    for (const TransitionPair &pair : transitionPairs(segments)) {
        if (!isVideoOrImage(pair.type))
            continue;
        const SegmentModel &in = segments.at(pair.incoming);
        if (!pair.isCleanJoin()) {
            // All four texts go into one arg call, which replaces the markers in a single pass;
            // chained calls would also replace a marker such as "%2" occurring inside a track key.
            findings.append({Severity::warning,
                             QStringLiteral("Transition is set on track '%1', but the adjacent clips are not a clean join. Outgoing "
                                            "ends at %2s and incoming starts at %3s (delta %4s). Transitions only render when "
                                            "outgoing.targetEnd ≈ incoming.targetStart (within 0.1ms), so this transition will be ignored.")
                                 .arg(pair.trackKey, formatFixed(pair.outgoingEnd, 3), formatFixed(in.targetStart, 3), formatFixed(pair.gap, 3)),
                             pair.owner});
            continue;
        }
        const QString name = pair.transition.name;
        const QString resolved = resolvedName(name);
        if (!isSupported(resolved)) {
            // Wipes are drawn, so the message never calls them unsupported; and an export refuses a draft
            // with such a name rather than dropping the transition, so the message says so.
            findings.append({Severity::warning,
                             QStringLiteral("Transition '%1' on track '%2' resolves to '%3', which export does not support. Use one "
                                            "of: Pull_in, Pull_out, Dissolve, Black_Fade (or Fade as an alias for black fade).%4 "
                                            "The export refuses the draft.")
                                 .arg(name, pair.trackKey, resolved, transitionNameHints(name, resolved)),
                             pair.owner});
            continue;
        }
        const double outgoing = std::max(segments.at(pair.outgoing).duration, 0.0);
        const double incoming = std::max(in.duration, 0.0);
        // The transition can last no longer than the shorter clip: with clips of 4 s and 0.5 s, a
        // requested 1 s becomes 0.5 s and passes. The requested duration is not raised to zero, so
        // a negative one ends up here and is warned about too.
        const double effective = std::min({outgoing, incoming, pair.transition.duration});
        // The limit itself is included, matching the "<= 0.001s" in the message.
        if (effective <= 0.001) {
            findings.append({Severity::warning,
                             QStringLiteral("Transition '%1' on track '%2' has insufficient usable duration after clamping. Requested "
                                            "duration is %3s; outgoing clip duration is %4s; incoming clip duration is %5s; resulting "
                                            "transition duration is %6s. Export skips transitions when the effective duration is "
                                            "<= 0.001s, so this transition will be ignored.")
                                 .arg(resolved, pair.trackKey, formatFixed(pair.transition.duration, 3), formatFixed(outgoing, 3),
                                      formatFixed(incoming, 3), formatFixed(effective, 3)),
                             pair.owner});
        }
    }
    return findings;
}

// Returns the warnings together with the text() of each pair warned about, the form
// checkTransitionFrameRects takes to leave those pairs out. One native clip on either side is
// enough.
std::pair<ValidationFindings, QSet<QString>> checkNativeFitTransitions(const QList<SegmentModel> &segments)
{
    ValidationFindings findings;
    QSet<QString> nativePairs;
    for (const TransitionPair &pair : transitionPairs(segments)) {
        // Only pairs with an outgoing video count, so a pair led by a native-fit image gets no
        // warning here and can still reach the frame comparison.
        if (pair.type != AssetModelType::video || !pair.isCleanJoin())
            continue;
        const bool out = isNative(segments.at(pair.outgoing));
        const bool in = isNative(segments.at(pair.incoming));
        if (!out && !in)
            continue;
        const QString which = out && in ? QStringLiteral("outgoing and incoming video clips both use")
                              : out     ? QStringLiteral("outgoing video clip uses")
                                        : QStringLiteral("incoming video clip uses");
        findings.append({Severity::warning,
                         QStringLiteral("Transition '%1' on track '%2' will be ignored because the %3 fit_mode: native. Native-fit "
                                        "video transitions are not supported. Use Fill, Fit, or Stretch on both clips, or remove the transition.")
                             .arg(pair.transition.name, pair.trackKey, which),
                         pair.outgoing});
        nativePairs.insert(pair.text());
    }
    return {findings, nativePairs};
}

// Compares where the two clips of a clean join lie on the canvas and reports pairs whose frames
// differ, since the picture may then jump at the cut.
ValidationFindings checkTransitionFrameRects(const QList<SegmentModel> &segments, const AssetsByKey &assetsByKey,
                                             const QSet<QString> &nativeFitPairs, double canvasWidth, double canvasHeight)
{
    ValidationFindings findings;
    // Written as a negated "greater than" so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(canvasWidth > 0) || !(canvasHeight > 0))
        return findings;
    const QSizeF canvas(canvasWidth, canvasHeight);
    const auto frame = [&](const SegmentModel &clip) {
        return SegmentGeometry::make(clip, assetOf(clip, assetsByKey), std::nullopt, std::nullopt, std::nullopt, canvas).canonicalRect();
    };
    for (const TransitionPair &pair : transitionPairs(segments)) {
        if (!isVideoOrImage(pair.type) || !pair.isCleanJoin() || nativeFitPairs.contains(pair.text()))
            continue;
        const SegmentModel &out = segments.at(pair.outgoing);
        const SegmentModel &in = segments.at(pair.incoming);
        const QRectF a = frame(out);
        const QRectF b = frame(in);
        // An empty or NaN frame gives nothing to compare, so the pair is passed over without a
        // finding.
        if (!(a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0))
            continue;
        // Position and size may each differ by up to one canvas unit and still count as the same
        // frame. Offsets of 0 and 0.6 agree, while 0 and 1.5 do not, and one differing value out
        // of the four is enough to go on.
        if (std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1 && std::abs(a.width() - b.width()) <= 1
            && std::abs(a.height() - b.height()) <= 1)
            continue;
        const double ratio = overlapRatio(a, b);
        QString message = QStringLiteral("Transition on track '%1' crosses between clips with different on-canvas frame rectangles "
                                         "(this is usually caused by different layout presets or different transforms). This can "
                                         "make the transition look wrong (incoming may snap at the cut), especially in export. %2 (overlap %3).")
                              .arg(pair.trackKey, transitionRectangleText(a, b), formatFixed(ratio, 2));
        // Normalized again after resolving, so the comparison does not depend on the letter case
        // or spacing of the canonical name.
        const QString resolved = normalizedTransitionName(resolvedName(pair.transition.name));
        if (resolved == QLatin1String("pull_in") || resolved == QLatin1String("pull_out")) {
            message += QStringLiteral(" Pull_in/Pull_out require both clips to share the same on-canvas frame rectangle.");
            // Still reachable although native video pairs can be excluded above: pairs led by an
            // image are not in that set.
            if (isNative(out) || isNative(in))
                message += QStringLiteral(" Here at least one clip uses `fit_mode: native`, so frame size often follows each asset's "
                                          "pixel dimensions and will not match the neighbor — use the same layout/fit (not native) on "
                                          "both clips, or prefer Dissolve/Black_Fade across cuts with different geometry.");
        }
        // Less than half overlap is an error, and exactly 0.5 is still a warning. The unrounded
        // ratio decides, so 0.496 is an error even though the message shows only two decimals.
        findings.append({ratio < 0.5 ? Severity::error : Severity::warning, message, pair.outgoing});
    }
    return findings;
}

} // namespace quorvel
